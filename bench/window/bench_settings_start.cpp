// The start of the window and its shell (offscreen) with settings files of
// several kinds, against the start without one, measured in turn in one run.
// Prints each start's median time and its ratio to the start without a file;
// nothing is asserted.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "shell/display_mode.h"
#include "shell/program_shell.h"
#include "shell/prompts.h"
#include "shell/window_prompts.h"
#include "shell/window_shell.h"
#include "window/form_main.h"
#include "window/message_box.h"

using namespace vertulan;

namespace {

// Gives every case its own numbered folder, holding a Settings.ini unless the case has no
// settings, and times complete window starts on it. Each startMs call builds a new form and shell,
// so nothing in those objects carries over between samples. Screen and NoPrint answer the shell's
// display and print questions with fixed replies. The samples collect in the cases themselves, and
// case 0 supplies the reference for all ratios, so it has to stay first.
class Screen : public DisplayModes {
    QSize currentSize() override { return {1920, 1080}; }
    std::optional<QSize> mode(int) override { return std::nullopt; }
    void request(int) override {}
};

class NoPrint : public PrintDialogPrompt {
    bool choose(QWidget*, QPrinter&) override { return false; }
};

// From creation until the stored settings are applied and the window is up.
double startMs(const QString& dir) {
    // The clock starts before the inner block, so building the prompts, the form and the shell is
    // counted.
    const auto start = std::chrono::steady_clock::now();
    {
        WindowMessagePrompts messages;
        NoPrint print;
        TForm_Main form;
        // Declared after the form and the prompts it is given, the shell is destroyed before them.
        auto shell = attachShell(form, dir, messages, print);
        Screen screen;
        shell->formCreate(screen);
        form.show();
        // This wait runs the event loop until the window is exposed or the wait times out. A
        // timeout only warns: the sample is still kept, with the waiting time in it.
        if (!QTest::qWaitForWindowExposed(&form)) qWarning("window not exposed");
        QCoreApplication::processEvents();
        // Taken before hide() and the destructors, so taking the window down is not counted.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        form.hide();  // no close: the file stays as it is for the next start
        return ms;
    }
}

struct Case {
    const char* name;
    QByteArray settings;  // empty: no file
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::setScripted(true);

    // The text ends inside [Edit_Settings], so a case can append "Edit_Name=..." as one more key
    // of that section.
    const QByteArray head = "[RadioButton_Settings]\r\nRadioButton_String=1\r\nRadioButton_Symbols=1\r\n"
                            "[Edit_Settings]\r\nEdit_Symbols=abc\r\n";
    // Whole lines are added until the size is reached, so the result can exceed it by part of a
    // line. The running number makes every key different.
    const auto junk = [](int bytes) {
        QByteArray out = "[Notes]\r\n";
        for (int i = 0; out.size() < bytes; ++i) out += "Note" + QByteArray::number(i) + "=some text\r\n";
        return out;
    };
    // Every edit box at the longest text it takes.
    QByteArray longest = "[Edit_Settings]\r\n";
    // Eleven values of 65536 characters come to 720896 bytes, besides the key names.
    for (const char* name : {"Edit_Cycle", "Edit_Number", "Edit_Iteration_Begin", "Edit_Iteration_End",
                             "Edit_Iteration_Step", "Edit_Symbols", "Edit_Symbols_Count", "Edit_Random", "Edit_Name",
                             "Edit_Extension", "Edit_Position"})
        longest += QByteArray(name) + "=" + QByteArray(65536, '7') + "\r\n";
    // A case's position here is also its folder name and its index in folders.
    std::vector<Case> cases = {
        {"no settings file", {}, {}},
        {"usual settings", head, {}},
        {"Edit_Name of 5 MB", head + "Edit_Name=" + QByteArray(5'000'000, 'x') + "\r\n", {}},
        {"Edit_Symbols of 15 MB", "[Edit_Settings]\r\nEdit_Symbols=" + QByteArray(15'000'000, 'x') + "\r\n", {}},
        {"Edit_Symbols of 50 MB", "[Edit_Settings]\r\nEdit_Symbols=" + QByteArray(50'000'000, 'x') + "\r\n", {}},
        {"11 boxes of 64 Ki", longest, {}},
        {"15 MB of other keys", head + junk(15'000'000), {}},
        {"50 MB of other keys", head + junk(50'000'000), {}},
        {"Edit_Name of 60 MB", head + "Edit_Name=" + QByteArray(60'000'000, 'x') + "\r\n", {}},
        {"60 MB of other keys", head + junk(60'000'000), {}},
    };
    QTemporaryDir dir;
    std::vector<QString> folders;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        folders.push_back(dir.filePath(QString::number(i)));
        QDir().mkpath(folders.back());
        if (!cases[i].settings.isEmpty()) {
            QFile f(folders.back() + "/Settings.ini");
            // A short write is treated like a failed open and ends the program, so no case is
            // timed on a truncated file.
            if (!f.open(QIODevice::WriteOnly) || f.write(cases[i].settings) != cases[i].settings.size())
                qFatal("cannot write the settings file");
        }
    }
    // Without an argument there are 3 rounds; text that is not a number reads as 0 and is raised
    // to 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // Each round goes through all cases once, so a slow drift in the machine's speed touches them
    // alike instead of falling on one case.
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < cases.size(); ++i) cases[i].ms.push_back(startMs(folders[i]));
    // The vector is taken by value, so sorting leaves the samples in their recorded order. With an
    // even count the upper middle is taken: index 2 of 4.
    const auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double reference = medianOf(cases[0].ms);
    std::printf("%-24s %10s %8s\n", "start with", "ms", "ratio");
    for (const Case& c : cases)
        std::printf("%-24s %10.1f %8.2f\n", c.name, medianOf(c.ms), medianOf(c.ms) / reference);
    return 0;
}
