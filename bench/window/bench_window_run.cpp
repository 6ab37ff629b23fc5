// The window's "Создать файл" against vertulan-cli on the same algorithm,
// alternately after one untimed round of both: prints the median seconds of
// each ("window cli"), and fails when their files differ.
//
//     bench_window_run ALGORITHM.vrl VERTULAN_CLI SCRATCH_FOLDER ROUNDS
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "window/file_dialog.h"
#include "window/form_main.h"
#include "window/message_box.h"

using namespace vertulan;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Lets the window do what it does outside a run: its first paint after
// show() (with the plugins and fonts that loads), and the paint that follows
// a run's notice. Each timed run then holds the run alone, as the CLI's does.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The two runs wrote the same file.
bool sameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20)) return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_window_run ALGORITHM.vrl VERTULAN_CLI SCRATCH_FOLDER ROUNDS\n");
        return 2;
    }
    const QString algorithm = QString::fromLocal8Bit(argv[1]), cli = QString::fromLocal8Bit(argv[2]);
    const QDir scratch(QString::fromLocal8Bit(argv[3]));
    const int rounds = std::max(1, std::atoi(argv[4]));
    MessageBox::setScripted(true);
    FileDialog::setScripted(true);

    TForm_Main form;
    form.setProgramDirectory(scratch.absolutePath());
    form.show();
    FileDialog::setNextFileName(algorithm);
    form.Button_LoadClick();
    form.findChild<QLineEdit*>(QStringLiteral("Edit_Name"))->setText(QStringLiteral("WindowRun"));
    form.findChild<QLineEdit*>(QStringLiteral("Edit_Extension"))->setText(QStringLiteral("bin"));
    form.findChild<QCheckBox*>(QStringLiteral("CheckBox_Rewrite"))->setChecked(true);

    const QString windowOut = scratch.filePath(QStringLiteral("WindowRun.bin"));
    const QString cliOut = scratch.filePath(QStringLiteral("CliRun.bin"));
    const auto runCli = [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(cli, {QStringLiteral("generate"), algorithm, QStringLiteral("-o"), cliOut});
        return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    // A round before the timed ones: every timed run then replaces its own
    // file of the round before, and neither starts on a disk the other has
    // not yet written to.
    settle();
    form.Button_CreateClick();
    settle();
    if (!runCli()) {
        std::fprintf(stderr, "vertulan-cli failed\n");
        return 1;
    }
    std::vector<double> window, terminal;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        form.Button_CreateClick();
        window.push_back(seconds(start));
        settle();
        start = std::chrono::steady_clock::now();
        if (!runCli()) {
            std::fprintf(stderr, "vertulan-cli failed\n");
            return 1;
        }
        terminal.push_back(seconds(start));
        settle();
    }
    if (!sameBytes(windowOut, cliOut)) {
        std::fprintf(stderr, "the window's file and the CLI's differ\n");
        return 1;
    }
    QFile::remove(windowOut);
    QFile::remove(cliOut);
    std::printf("%.4f %.4f\n", median(window), median(terminal));
    return 0;
}
