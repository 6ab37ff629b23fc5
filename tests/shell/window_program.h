// The real main window with its shell, from creation to close, for the tests
// of the shell on it.
#pragma once

#include <QTest>

#include <memory>

#include "shell/display_mode.h"
#include "shell/program_shell.h"
#include "shell/window_prompts.h"
#include "window/form_main.h"

namespace vertulan {

// A screen on which the window fits: no display mode is ever asked for.
class LargeScreen : public DisplayModes {
    QSize currentSize() override { return {1920, 1080}; }
    std::optional<QSize> mode(int) override { return std::nullopt; }
    void request(int) override {}
};

// One run of the program; the shell is attached by the caller's constructor
// with `printDialog` and `messages`, then started with start().
template <class Print>
struct WindowProgram {
    WindowMessagePrompts messages;
    Print printDialog;
    TForm_Main form;
    std::unique_ptr<ProgramShell> shell;

    void start(std::unique_ptr<ProgramShell> attached) {
        shell = std::move(attached);
        LargeScreen screen;
        shell->formCreate(screen);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            qWarning("window not exposed");
        // The first activation follows once the window is on the screen.
        QCoreApplication::processEvents();
    }
    void close() {
        form.close();
        shell->formClose();
    }
    template <class W>
    W* get(const char* name) {
        return form.findChild<W*>(QLatin1String(name));
    }
};

}  // namespace vertulan
