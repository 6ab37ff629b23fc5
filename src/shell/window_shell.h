#pragma once
// The shell joined to the real main window: its hooks and its window events.
#include <QString>
#include <memory>

#include "shell/program_folders.h"
#include "shell/program_shell.h"

namespace vertulan {

class TForm_Main;

// A shell for `form` whose settings file lies in `folders.settings` and whose
// runs write into `folders.output`: the first activation applies the stored
// settings, the close query stores them (run inside the window's close event,
// after its own question).
std::unique_ptr<ProgramShell> attachShell(TForm_Main& form, const ProgramFolders& folders,
                                          MessagePrompts& messages, PrintDialogPrompt& printDialog);
// The same with both in `programDirectory`.
std::unique_ptr<ProgramShell> attachShell(TForm_Main& form, const QString& programDirectory,
                                          MessagePrompts& messages, PrintDialogPrompt& printDialog);

}  // namespace vertulan
