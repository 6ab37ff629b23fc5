// Timings of the window with 10000 blocks (offscreen): a full list rebuild, an
// insertion at position 0, a deletion, and keystrokes in checked edit boxes.
// Prints the median of each; nothing is asserted.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "window/file_dialog.h"
#include "window/form_main.h"
#include "window/message_box.h"
#include "window/text_bridge.h"

using namespace vertulan;

namespace {

// Median milliseconds of `runs` timed calls; `undo` runs untimed after each.
double median(int runs, const std::function<void()>& timed, const std::function<void()>& undo = {}) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        timed();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // An omitted undo is an empty std::function, which tests false and must not be called.
        if (undo) undo();
    }
    std::sort(ms.begin(), ms.end());
    // With the odd counts used here this is the true middle: index 15 of 31, index 50 of 101.
    return ms[ms.size() / 2];
}

// Writes an algorithm file of `count` lines and loads it through the form's own load button. The
// file name has to be handed to FileDialog before the click, which takes it from there.
void loadBlocks(TForm_Main& form, const QTemporaryDir& dir, int count) {
    const QString path = dir.filePath(QStringLiteral("bench.vrl"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    for (int i = 0; i < count; ++i) {
        // The first value is the line number, so no two blocks are the same.
        const std::string line =
            toCore(QStringLiteral("Signed Int;;;Последовательный перебор;;;%1;;;100000;;;1").arg(i)) + "\r\n";
        f.write(line.data(), qint64(line.size()));
    }
    // Closing flushes QFile's buffer; without it the load could miss the last lines.
    f.close();
    FileDialog::setNextFileName(path);
    form.Button_LoadClick();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::setScripted(true);
    FileDialog::setScripted(true);
    QTemporaryDir dir;

    TForm_Main form;
    form.show();
    // The loader stops at 10000 blocks, so 9999 leaves a slot for the block each timed insertion
    // adds.
    loadBlocks(form, dir, 9999);
    std::printf("blocks in the table: %d\n", int(form.blockLines().size()));

    const double rebuild = median(31, [&] { form.vForm_Refresh(5000); });
    // The same with the list painted at once, as the user sees it.
    QWidget* list = form.findChild<QWidget*>(QStringLiteral("StringGrid_Blocks"));
    // One sample holds two rebuilds and two paints, hence the halving at the end. The argument
    // goes to 7000 and back to 5000, so every sample starts from the same state. repaint() paints
    // at once, where update() would only queue the paint outside the timing.
    const double painted = median(31, [&] {
        form.vForm_Refresh(7000);
        list->repaint();
        form.vForm_Refresh(5000);
        list->repaint();
    }) / 2;

    form.findChild<QRadioButton*>(QStringLiteral("RadioButton_Add_Begin"))->setChecked(true);
    // The untimed deletion takes the new block out again, so the table does not grow over the 31
    // runs.
    const double insert = median(31, [&] { form.vData_Add(0); }, [&] { form.vData_Delete(0); });
    // The same pair with the roles exchanged: the deletion is timed and the insertion restores the
    // count.
    const double remove = median(31, [&] { form.vData_Delete(0); }, [&] { form.vData_Add(0); });

    // A digit typed into the random count (live check and size estimate) ...
    form.findChild<QRadioButton*>(QStringLiteral("RadioButton_BYTE"))->setChecked(true);
    form.findChild<QRadioButton*>(QStringLiteral("RadioButton_Random"))->setChecked(true);
    auto* random = form.findChild<QLineEdit*>(QStringLiteral("Edit_Random"));
    random->setFocus();
    // With the cursor at the end, the 7 is appended and the untimed Backspace removes that same
    // digit, so the text keeps its length through all 101 runs.
    random->end(false);
    const double key = median(101, [&] { QTest::keyClick(random, Qt::Key_7); },
                              [&] { QTest::keyClick(random, Qt::Key_Backspace); });
    // ... and into the position field, which rebuilds the list.
    auto* position = form.findChild<QLineEdit*>(QStringLiteral("Edit_Position"));
    position->setFocus();
    position->setText(QStringLiteral("12"));
    // Typing 3 after "12" makes "123", and the undo restores "12". Setting the focus and moving
    // the cursor fall inside the timed part.
    const double positionKey = median(31, [&] {
        position->setFocus();
        position->end(false);
        QTest::keyClick(position, Qt::Key_3);
    }, [&] { position->setText(QStringLiteral("12")); });

    // From a click on "Отмена" inside a long block to the end of the run.
    TForm_Main runForm;
    // The runs below then put their output in the temporary folder, which is removed at the end.
    runForm.setProgramDirectory(dir.path());
    runForm.findChild<QRadioButton*>(QStringLiteral("RadioButton_BYTE"))->setChecked(true);
    runForm.findChild<QRadioButton*>(QStringLiteral("RadioButton_Random"))->setChecked(true);
    // The block must keep the run busy well beyond the 50 ms timer below, or the cancel would come
    // too late to stop anything.
    runForm.findChild<QLineEdit*>(QStringLiteral("Edit_Random"))->setText(QStringLiteral("1000000000"));
    runForm.Button_BlockClick();
    std::chrono::steady_clock::time_point clicked;
    std::vector<double> latencies;
    for (int i = 0; i < 5; ++i) {
        // The timer can fire only while Button_CreateClick processes events during its run, so the
        // cancel arrives from inside that call. `clicked` is set there, and the latency below
        // relies on it.
        QTimer::singleShot(50, &runForm, [&] {
            clicked = std::chrono::steady_clock::now();
            runForm.Button_CancelClick();
        });
        // Returns once the run has ended, so the time since `clicked` is what the cancel needed to
        // take effect.
        runForm.Button_CreateClick();
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count());
    }
    // Sorted for the median printed last: index 2 of the 5 latencies.
    std::sort(latencies.begin(), latencies.end());

    std::printf("median ms with %d blocks:\n", int(form.blockLines().size()));
    std::printf("  full list rebuild          %8.3f\n", rebuild);
    std::printf("  rebuild and paint          %8.3f\n", painted);
    std::printf("  insertion at position 0    %8.3f\n", insert);
    std::printf("  deletion at position 0     %8.3f\n", remove);
    std::printf("  keystroke in Edit_Random   %8.3f\n", key);
    std::printf("  keystroke in Edit_Position %8.3f\n", positionKey);
    std::printf("run of 1e9 random bytes, from \"Отмена\" to the end of the run: median %.3f ms\n",
                latencies[latencies.size() / 2]);
    return 0;
}
