// The desktop program: the application, the main window with its shell, and
// the message loop.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "shell/application.h"
#include "shell/display_mode.h"
#include "shell/program_shell.h"
#include "shell/prompts.h"
#include "shell/window_prompts.h"
#include "shell/window_shell.h"
#include "window/form_main.h"

using namespace vertulan;

int main(int argc, char** argv) {
    QString reason;
    if (!displayAvailable(&reason)) {
        std::fprintf(stderr,
                     "vertulan: окно показать нельзя: %s.\n"
                     "Без окна работает vertulan-cli (команды generate, check, crc).\n",
                     reason.toUtf8().constData());
        return 3;
    }

    WindowMessagePrompts messages;
    QtPrintDialogPrompt printDialog;
    Application app(argc, argv, messages);
    QApplication::setApplicationName(QStringLiteral("vertulan"));
    setApplicationTitle(QStringLiteral("Вертулан v."));

    try {
        // Fixed once, before the window exists: the output file and the
        // settings file lie beside the program.
        const QString programDirectory = QApplication::applicationDirPath();

        TForm_Main form;
        const std::unique_ptr<ProgramShell> shell = attachShell(form, programDirectory, messages, printDialog);
        const std::unique_ptr<DisplayModes> displayModes = platformDisplayModes();
        shell->formCreate(*displayModes);

        form.show();
        const int result = QApplication::exec();
        shell->formClose();
        return result;
    } catch (...) {
        showErrorBox(messages, nullptr, failureText(std::current_exception()));
        return 1;
    }
}
