// The desktop program: the application, the main window with its shell, and
// the message loop.
//   vertulan [ALGORITHM.vrl]
#include <QApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "shell/application.h"
#include "shell/display_mode.h"
#include "shell/font_warmup.h"
#include "shell/program_folders.h"
#include "shell/program_shell.h"
#include "shell/prompts.h"
#include "shell/qt_translation.h"
#include "shell/version.h"
#include "shell/window_prompts.h"
#include "shell/window_shell.h"
#include "window/form_main.h"

using namespace vertulan;

namespace {

constexpr const char* kUsage = "Использование: vertulan [АЛГОРИТМ.vrl]\n";

// The algorithm named on the command line (Qt's own options already taken
// out), or an empty text; false for a command line that names anything else.
bool startupAlgorithm(const QStringList& arguments, QString* path) {
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (options && a == QStringLiteral("--")) {
            options = false;
        } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            std::fprintf(stderr, "vertulan: неизвестный параметр %s\n%s", a.toUtf8().constData(), kUsage);
            return false;
        } else if (path->isEmpty()) {
            *path = a;
        } else {
            std::fprintf(stderr, "vertulan: открыть можно только один алгоритм\n%s", kUsage);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered without a display.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vertulan %s\n", asGet_Version_Part(0).toUtf8().constData());
        return 0;
    }
#ifndef _WIN32
    // A file past the size limit of the shell (ulimit -f) makes the write
    // fail (EFBIG), which the run reports as a full disk, instead of ending
    // the program with the file cut.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QString reason;
    if (!displayNamed(&reason)) {
        std::fputs(noDisplayText(reason).constData(), stderr);
        return 3;
    }

    FontWarmup fonts;
    WindowMessagePrompts messages;
    QtPrintDialogPrompt printDialog;
    std::optional<DisplayFailureWatch> displayWatch(std::in_place);
    Application app(argc, argv, messages);
    displayWatch.reset();
    QApplication::setApplicationName(QStringLiteral("vertulan"));
    // The window belongs to vertulan.desktop (its name and icon in a dock):
    // WM_CLASS on X11 follows the application name, the app id on Wayland this.
    QGuiApplication::setDesktopFileName(QStringLiteral("vertulan"));
    setApplicationTitle(QStringLiteral("Вертулан v."));
    installQtTranslation(app);

    QString algorithm;
    if (!startupAlgorithm(QApplication::arguments(), &algorithm))
        return 2;

    try {
        // Fixed once, before the window exists: the output file and the
        // settings file lie beside the program, or in the user's folders
        // when the program's folder cannot be written.
        const ProgramFolders folders = programFolders(QApplication::applicationDirPath());

        fonts.wait();
        TForm_Main form;
        const std::unique_ptr<ProgramShell> shell = attachShell(form, folders, messages, printDialog);
        shell->setStartupAlgorithm(algorithm);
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
