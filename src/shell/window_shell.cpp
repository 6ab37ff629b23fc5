/*
 * Joins a ProgramShell to the main window: the shell reaches the window through the hooks given at
 * construction, and the window reaches the shell through two signals.
 */
#include "shell/window_shell.h"

#include "window/form_main.h"

namespace vertulan {

std::unique_ptr<ProgramShell> attachShell(TForm_Main& form, const ProgramFolders& folders,
                                          MessagePrompts& messages, PrintDialogPrompt& printDialog) {
    form.setProgramDirectory(folders.output, folders.perUser);
    // The hooks hold `form` by reference, so the form must outlive the shell.
    auto shell = std::make_unique<ProgramShell>(
        FormHooks{&form, [&form] { form.i64Get_Size(); }, [&form] { return form.blockLines(); },
                  [&form](const QString& path) { return form.loadAlgorithm(path); }},
        folders.settings, messages, printDialog);
    QObject::connect(&form, &TForm_Main::firstActivated, shell.get(), &ProgramShell::formActivate);
    // A direct call, so the settings are stored before the window's close event goes on to accept
    // the close.
    QObject::connect(&form, &TForm_Main::closeQueried, shell.get(), &ProgramShell::formCloseQuery,
                     Qt::DirectConnection);
    return shell;
}

std::unique_ptr<ProgramShell> attachShell(TForm_Main& form, const QString& programDirectory,
                                          MessagePrompts& messages, PrintDialogPrompt& printDialog) {
    return attachShell(form, ProgramFolders{programDirectory, programDirectory, false}, messages, printDialog);
}

}  // namespace vertulan
