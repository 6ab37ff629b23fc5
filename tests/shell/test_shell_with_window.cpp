// The shell on the real main window: start, work, close, start again.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "shell/display_mode.h"
#include "shell/info_texts.h"
#include "shell/ini_file.h"
#include "shell/program_shell.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/window_prompts.h"
#include "shell/window_shell.h"
#include "window/form_main.h"
#include "window/message_box.h"
#include "window/text_bridge.h"
#include "window_program.h"

using namespace vertulan;

namespace {

// Prints to a PDF file when one is named, else cancels.
class PdfPrint : public PrintDialogPrompt {
public:
    // Empty at the start, so a test that does not name a file cancels the dialog.
    QString path;
    bool choose(QWidget*, QPrinter& printer) override {
        if (path.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    }
};

// One run of the program on its settings folder, from creation to close.
struct Program : WindowProgram<PdfPrint> {
    // The form, the messages and the print dialog belong to the base class, so they are built
    // before this body hands them to the shell.
    explicit Program(const QString& dir) { start(attachShell(form, dir, messages, printDialog)); }
    // Walks kSettingsOrder, so the names come out in that order however the buttons were clicked.
    // Names in it that belong to no radio button find nothing and are passed over.
    QStringList checkedRadios() {
        QStringList out;
        for (std::string_view n : kSettingsOrder) {
            // A string_view need not end in a zero byte, so its length is passed along.
            auto* r = form.findChild<QRadioButton*>(QLatin1String(n.data(), qsizetype(n.size())));
            if (r && r->isChecked())
                out << r->objectName();
        }
        return out;
    }
};

// The lines of a settings file, trimmed, without the empty ones.
QStringList storedLines(const QString& path) {
    // Section headers stay in the list and the order of the file is kept, which the position
    // checks below rely on. A file that cannot be opened gives an empty list.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out << QString::fromLatin1(line.trimmed());
    return out;
}

}  // namespace

class TestShellWithWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so no message from one row is counted in the next.
    void init() {
        MessageBox::reset();
        MessageBox::setScripted(true);
    }
    // Runs after a failed test too, so its recorded messages do not outlive it.
    void cleanup() { MessageBox::reset(); }
    void firstStartShowsNoChoices();
    void closeAndStartAgainRestoresTheStates();
    void counterIsStoredOnlyOnceUsed();
    void carryAndByteOrderAreStoredOnlyOnceUsed();
    void bitFieldIsStoredOnlyOnceUsed();
    void functionIsStoredOnlyOnceUsed();
    void storedDeleteHidesGroupsOneAndTwo();
    void unwritableSettingsStillClose();
    void informationAndPrintButtons();
    void overlongStoredTextsAreLeftOut_data();
    void overlongStoredTextsAreLeftOut();
    void lineBreakInAStoredValueBecomesABlank();
    void whatIsStoredComesBackAtTheNextStart();
    void startMessageStandsOverTheShownWindow();
    void closeBeforeTheActivationKeepsTheSettings();
};

void TestShellWithWindow::firstStartShowsNoChoices() {
    QTemporaryDir dir;
    Program p(dir.path());
    QCOMPARE(p.form.windowTitle(), QString("Вертулан v.1.2.2.2"));
    // Without a settings file no type, fill or action is chosen, while the text boxes below hold
    // their defaults.
    QCOMPARE(p.checkedRadios(), QStringList());
    QCOMPARE(p.get<QLineEdit>("Edit_Name")->text(), QString("Out"));
    QCOMPARE(p.get<QLineEdit>("Edit_Extension")->text(), QString("bin"));
    QVERIFY(p.get<QCheckBox>("CheckBox_Rewrite")->isChecked());
    QCOMPARE(p.get<QLabel>("Image_ASCII")->pixmap().size(), QSize(572, 567));
    QVERIFY(MessageBox::shown().isEmpty());
    p.close();
    // The close writes the file even though the user changed nothing.
    QVERIFY(QFile::exists(dir.filePath("Settings.ini")));
}

void TestShellWithWindow::closeAndStartAgainRestoresTheStates() {
    QTemporaryDir dir;
    QStringList radios;
    {
        Program p(dir.path());
        p.get<QRadioButton>("RadioButton_Short_Signed_Int")->click();
        p.get<QRadioButton>("RadioButton_Iteration")->click();
        p.get<QLineEdit>("Edit_Iteration_Begin")->setText("-5");
        p.get<QLineEdit>("Edit_Iteration_End")->setText("500");
        p.get<QLineEdit>("Edit_Iteration_Step")->setText("5");
        p.get<QRadioButton>("RadioButton_Add")->click();
        p.get<QCheckBox>("CheckBox_CRC32_Begin")->click();
        p.get<QCheckBox>("CheckBox_Rewrite")->click();
        p.get<QLineEdit>("Edit_Name")->setText("Телеметрия");
        // Taken before the close, to be compared with what the next start shows.
        radios = p.checkedRadios();
        QCOMPARE(radios, (QStringList{"RadioButton_Short_Signed_Int", "RadioButton_Iteration", "RadioButton_Add"}));
        p.close();
    }
    // A stored position other than 0 comes back as 0: the list is empty.
    {
        IniFile ini(dir.filePath("Settings.ini"));
        // Loaded before the change, so that the save keeps everything the first run stored.
        QVERIFY(ini.load());
        ini.writeString(u"Edit_Settings", u"Edit_Position", "5");
        QVERIFY(ini.save());
    }
    Program again(dir.path());
    QCOMPARE(again.checkedRadios(), radios);
    // The stored fill texts come after the type's reset of the fill panel.
    QCOMPARE(again.get<QLineEdit>("Edit_Iteration_Begin")->text(), QString("-5"));
    QCOMPARE(again.get<QLineEdit>("Edit_Iteration_End")->text(), QString("500"));
    QCOMPARE(again.get<QLineEdit>("Edit_Iteration_Step")->text(), QString("5"));
    QVERIFY(again.get<QCheckBox>("CheckBox_CRC32_Begin")->isChecked());
    QVERIFY(!again.get<QCheckBox>("CheckBox_Rewrite")->isChecked());
    QCOMPARE(again.get<QLineEdit>("Edit_Name")->text(), QString("Телеметрия"));
    QCOMPARE(again.get<QLineEdit>("Edit_Position")->text(), QString("0"));
    QVERIFY(again.get<QGroupBox>("GroupBox_Types")->isVisible());
    QVERIFY(again.get<QGroupBox>("GroupBox_Fills")->isVisible());
    // The size estimate followed the restored panel: 102 values of 2 bytes.
    QCOMPARE(again.get<QLabel>("Label_Size_Value")->text(), QString("204"));
    again.close();
}

void TestShellWithWindow::functionIsStoredOnlyOnceUsed() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    // Compares raw bytes, because the order of the keys, the line ends and the encoding of the
    // shape all matter here.
    const auto bytes = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    {
        Program p(dir.path());
        p.get<QRadioButton>("RadioButton_Double")->click();
        p.get<QRadioButton>("RadioButton_Number")->click();
        p.close();
    }
    // A user who never draws a signal keeps the settings file of the four methods.
    const QByteArray before = bytes();
    QVERIFY(!before.contains("Function"));
    QVERIFY(!before.contains("ComboBox"));
    {
        Program p(dir.path());
        p.get<QRadioButton>("RadioButton_Function")->setChecked(true);
        auto* shape = p.get<QComboBox>("ComboBox_Function_Shape");
        // Picks the shape by its text, so the test does not depend on its place in the list.
        shape->setCurrentIndex(shape->findText(QString::fromUtf8("треугольник")));
        p.get<QLineEdit>("Edit_Function_Period")->setText("12.5");
        p.get<QLineEdit>("Edit_Function_Noise")->setText("0.5");
        p.close();
    }
    // Once used, its keys follow all the others; the shape in a section of its own, in 1251.
    const QByteArray used = bytes();
    // Choosing the function turns the number's button off, so RadioButton_Number=1 is the first
    // text that has to change. Everything before it must stay byte for byte.
    QVERIFY(used.startsWith(before.left(before.indexOf("RadioButton_Number=1"))));
    QVERIFY(used.contains("RadioButton_Function=1"));
    // One byte for each of the 11 letters; in UTF-8 the same word would take 22.
    QVERIFY(used.contains("[ComboBox_Settings]\r\nComboBox_Function_Shape=" +
                          QByteArray("\xf2\xf0\xe5\xf3\xe3\xee\xeb\xfc\xed\xe8\xea")));
    QVERIFY(used.contains("Edit_Function_Period=12.5"));
    QVERIFY(used.indexOf("Edit_Position=") < used.indexOf("Edit_Function_Period"));
    // Use is judged box by box: choosing the function and changing its period does not write the
    // amplitude.
    QVERIFY(!used.contains("Edit_Function_Amplitude"));  // untouched
    {
        Program p(dir.path());
        QVERIFY(p.get<QRadioButton>("RadioButton_Double")->isChecked());
        QVERIFY(p.get<QRadioButton>("RadioButton_Function")->isChecked());
        // The list of fill methods has to follow the restored radio button.
        QCOMPARE(p.get<QComboBox>("ComboBox_Fill_Method")->currentText(), QString::fromUtf8("Функция"));
        QCOMPARE(p.get<QComboBox>("ComboBox_Function_Shape")->currentText(), QString::fromUtf8("треугольник"));
        QCOMPARE(p.get<QLineEdit>("Edit_Function_Period")->text(), QString("12.5"));
        QCOMPARE(p.get<QLineEdit>("Edit_Function_Noise")->text(), QString("0.5"));
        // One Double value of 8 bytes.
        QCOMPARE(p.get<QLabel>("Label_Size_Value")->text(), QString("8"));
        p.close();
    }
}

void TestShellWithWindow::counterIsStoredOnlyOnceUsed() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    // Reads the file anew at each call, so the same lambda serves after every run.
    const auto keys = [&] { return storedLines(path); };
    {
        Program p(dir.path());
        p.get<QRadioButton>("RadioButton_WORD")->click();
        p.get<QRadioButton>("RadioButton_Number")->click();
        p.close();
    }
    // A user who never counts keeps the settings file of the four methods.
    QVERIFY(!keys().join(' ').contains("Counter"));
    {
        Program p(dir.path());
        p.get<QRadioButton>("RadioButton_Counter")->click();
        p.get<QLineEdit>("Edit_Counter_Begin")->setText("7");
        p.get<QLineEdit>("Edit_Counter_Step")->setText("-1");
        p.close();
    }
    // Once used, its keys follow all the others of their sections.
    const QStringList used = keys();
    // True only if key stands directly after last. Whole lines are compared, so the value is
    // checked with the name. A missing key gives -1, which never matches, since the right side is
    // at least 0.
    const auto after = [&](const char* last, const char* key) { return used.indexOf(key) == used.indexOf(last) + 1; };
    // The add button was never chosen and is stored as 0; the counter's key follows it as the last
    // of its section.
    QVERIFY(after("RadioButton_Add=0", "RadioButton_Counter=1"));
    QVERIFY(after("Edit_Position=0", "Edit_Counter_Begin=7"));
    QVERIFY(after("Edit_Counter_Begin=7", "Edit_Counter_Step=-1"));
    {
        Program p(dir.path());
        QVERIFY(p.get<QRadioButton>("RadioButton_WORD")->isChecked());
        QVERIFY(p.get<QRadioButton>("RadioButton_Counter")->isChecked());
        QCOMPARE(p.get<QLineEdit>("Edit_Counter_Begin")->text(), QString("7"));
        QCOMPARE(p.get<QLineEdit>("Edit_Counter_Step")->text(), QString("-1"));
        // One WORD of 2 bytes: the counter puts out a single value.
        QCOMPARE(p.get<QLabel>("Label_Size_Value")->text(), QString("2"));
        // Back to the untouched state: the keys stay and say so.
        p.get<QRadioButton>("RadioButton_Iteration")->click();
        p.get<QLineEdit>("Edit_Counter_Begin")->setText("0");
        p.get<QLineEdit>("Edit_Counter_Step")->setText("1");
        p.close();
    }
    const QStringList back = keys();
    // Once in the file a key stays there. Dropping it for being back at its starting value would
    // make the file depend on more than whether the field was ever used.
    QVERIFY(back.contains("RadioButton_Counter=0"));
    QVERIFY(back.contains("Edit_Counter_Begin=0"));
    QVERIFY(back.contains("Edit_Counter_Step=1"));
}

void TestShellWithWindow::carryAndByteOrderAreStoredOnlyOnceUsed() {
    // The counter's MOD and DIV and the block's byte order: no key until
    // used, then after all others, and back as they were.
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    const auto keys = [&] { return storedLines(path); };
    {
        Program p(dir.path());
        p.get<QRadioButton>("RadioButton_WORD")->click();
        p.get<QRadioButton>("RadioButton_Counter")->click();
        p.close();
    }
    const QString untouched = keys().join(' ');
    // Choosing the counter alone does not count as use of its MOD and DIV boxes or of the byte
    // order.
    QVERIFY(!untouched.contains("Mod") && !untouched.contains("Div") && !untouched.contains("Byte_Order"));
    {
        Program p(dir.path());
        p.get<QLineEdit>("Edit_Counter_Mod")->setText("1000000");
        // The box has three states: untouched, BE and LE. One click gives BE and a second gives
        // LE, so two clicks do not lead back to the untouched state.
        p.get<QCheckBox>("CheckBox_Byte_Order")->click();  // BE
        p.get<QCheckBox>("CheckBox_Byte_Order")->click();  // LE
        p.close();
    }
    const QStringList used = keys();
    const auto after = [&](const char* last, const char* key) { return used.indexOf(key) == used.indexOf(last) + 1; };
    // The counter's start and step were left alone and have no keys, so MOD comes directly after
    // the position.
    QVERIFY(after("Edit_Position=0", "Edit_Counter_Mod=1000000"));
    // The stored numbers are not Qt's: the file has 1 for BE, which is Qt::Checked (2 in Qt), and
    // 2 for LE, which is Qt::PartiallyChecked (1 in Qt). Casting the stored number to a check
    // state would swap the two orders.
    QVERIFY(used.contains("CheckBox_Byte_Order=2"));
    // MOD and DIV are tracked apart: a text in one does not write the other.
    QVERIFY(!used.join(' ').contains("Edit_Counter_Div"));
    {
        Program p(dir.path());
        QCOMPARE(p.get<QLineEdit>("Edit_Counter_Mod")->text(), QString("1000000"));
        QCOMPARE(p.get<QCheckBox>("CheckBox_Byte_Order")->checkState(), Qt::PartiallyChecked);
        // The restored order has to be visible too, not just set on a hidden box.
        QVERIFY(p.get<QCheckBox>("CheckBox_Byte_Order")->isVisible());
        p.close();
    }
}

void TestShellWithWindow::bitFieldIsStoredOnlyOnceUsed() {
    // The bit field's width and choice: no key until used, then last in their
    // sections; a stored bit field comes back with its method and values
    // (its choice is applied before them, as a type is).
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    const auto keys = [&] { return storedLines(path); };
    {
        Program p(dir.path());
        p.get<QRadioButton>("RadioButton_BYTE")->click();
        p.close();
    }
    const QStringList untouched = keys();
    QVERIFY(!untouched.join(' ').contains("Bits"));
    {
        Program p(dir.path());
        // The width is typed before the bit field is chosen, then the method and its start value
        // follow. All of them have to survive the next start together.
        p.get<QLineEdit>("Edit_Bits_Width")->setText("11");
        p.get<QRadioButton>("RadioButton_Bits")->click();
        p.get<QRadioButton>("RadioButton_Counter")->click();
        p.get<QLineEdit>("Edit_Counter_Begin")->setText("5");
        p.get<QCheckBox>("CheckBox_Byte_Order")->click();  // BE
        p.close();
    }
    const QStringList used = keys();
    const auto after = [&](const char* last, const char* key) { return used.indexOf(key) == used.indexOf(last) + 1; };
    // After the other methods' keys the use wrote (the counter's start).
    QVERIFY(after("Edit_Counter_Begin=5", "Edit_Bits_Width=11"));
    QVERIFY(used.indexOf("Edit_Counter_Begin=5") > used.indexOf("Edit_Position=0"));
    QVERIFY(used.contains("RadioButton_Bits=1"));
    QVERIFY(used.indexOf("RadioButton_Bits=1") > used.indexOf("RadioButton_Counter=1"));
    // A single click, so BE, stored as 1.
    QVERIFY(used.contains("CheckBox_Byte_Order=1"));
    {
        Program p(dir.path());
        QVERIFY(p.get<QRadioButton>("RadioButton_Bits")->isChecked());
        QCOMPARE(p.get<QLineEdit>("Edit_Bits_Width")->text(), QString("11"));
        QVERIFY(p.get<QRadioButton>("RadioButton_Counter")->isChecked());
        QCOMPARE(p.get<QLineEdit>("Edit_Counter_Begin")->text(), QString("5"));
        QCOMPARE(p.get<QCheckBox>("CheckBox_Byte_Order")->checkState(), Qt::Checked);
        // The bit field takes the place of a type. BYTE was stored as chosen by the first run and
        // must not come back beside it.
        QVERIFY(!p.get<QRadioButton>("RadioButton_BYTE")->isChecked());
        p.close();
    }
}

void TestShellWithWindow::storedDeleteHidesGroupsOneAndTwo() {
    QTemporaryDir dir;
    QFile f(dir.filePath("Settings.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written by hand: a type, a fill and the delete action are all chosen, a mix in which the
    // delete action has to win over the two groups.
    f.write("[RadioButton_Settings]\r\nRadioButton_Signed_Int=1\r\nRadioButton_Number=1\r\n"
            "RadioButton_Delete=1\r\n");
    f.close();
    Program p(dir.path());
    auto* remove = p.get<QRadioButton>("RadioButton_Delete");
    QVERIFY(remove->isChecked());
    // isHidden() asks whether the button itself was hidden, not whether a parent is. The stored
    // choice stays checked although the user cannot see it.
    QVERIFY(remove->isHidden());  // the algorithm is empty
    QVERIFY(!p.get<QGroupBox>("GroupBox_Types")->isVisible());
    QVERIFY(!p.get<QGroupBox>("GroupBox_Fills")->isVisible());
    // Leaving the delete action brings both groups back, so they were hidden and not lost.
    p.get<QRadioButton>("RadioButton_Add")->click();
    QVERIFY(p.get<QGroupBox>("GroupBox_Types")->isVisible());
    QVERIFY(p.get<QGroupBox>("GroupBox_Fills")->isVisible());
    p.close();
}

void TestShellWithWindow::unwritableSettingsStillClose() {
    QTemporaryDir dir;
    // The folder is never created, so Settings.ini can neither be read at the start nor written at
    // the close.
    const QString missing = dir.filePath("gone");
    Program p(missing);
    p.close();
    // A failed save must not keep the window open, or the user could not leave the program.
    QVERIFY(!p.form.isVisible());
    // One message for the whole run: the missing file at the start is no error, the failed write
    // at the close is.
    QCOMPARE(MessageBox::shown().size(), 1);
    const ShownMessage& box = MessageBox::shown().front();
    QCOMPARE(box.icon, Icon::Error);
    QCOMPARE(box.caption, QString("Вертулан v.1.2.2.2"));
    // The message shows the path in the system's own separators, so the expected text is converted
    // too.
    QVERIFY(box.text.contains(QDir::toNativeSeparators(missing + "/Settings.ini")));
}

void TestShellWithWindow::informationAndPrintButtons() {
    QTemporaryDir dir;
    Program p(dir.path());
    p.get<QPushButton>("Button_About")->click();
    p.get<QPushButton>("Button_Revisions")->click();
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::shown()[0], (ShownMessage{"О программе", aboutText(), Icon::Information}));
    QCOMPARE(MessageBox::shown()[1], (ShownMessage{"Поведение типов данных", dataTypesText(), Icon::Warning}));

    // One block made in the panels, printed as the list shows it.
    p.get<QRadioButton>("RadioButton_Signed_Int")->click();
    p.get<QRadioButton>("RadioButton_Number")->click();
    p.get<QLineEdit>("Edit_Number")->setText("100");
    p.get<QRadioButton>("RadioButton_Add")->click();
    p.get<QPushButton>("Button_Block")->click();
    auto* print = p.get<QPushButton>("Button_Print");
    QVERIFY(print->isVisible());
    p.printDialog.path = dir.filePath("printed.pdf");
    print->click();
    // Still the two information boxes: neither adding the block nor printing it raised a message.
    QCOMPARE(MessageBox::shown().size(), 2);
    // Skips only here, so the buttons and the print click are tested without pdftotext as well.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QProcess text;
    text.start("pdftotext", {"-raw", p.printDialog.path, "-"});
    QVERIFY(text.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(text.readAllStandardOutput()).trimmed(),
             QString("№0. Signed Int;;;Фиксированное значение;;;100"));
    p.close();
}

void TestShellWithWindow::overlongStoredTextsAreLeftOut_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    // The limit itself is still taken: 65536 characters pass and 65537 do not.
    QTest::newRow("the longest text taken") << int(kMaxStoredText) << true;
    QTest::newRow("one character more") << int(kMaxStoredText) + 1 << false;
    QTest::newRow("5 MB") << 5'000'000 << false;
    // Far past the limit, to show that a huge value is left out in the same way as one that is a
    // single character too long.
    QTest::newRow("50 MB") << 50'000'000 << false;
}

void TestShellWithWindow::overlongStoredTextsAreLeftOut() {
    // A text too long for a box stays out of it and is reported once; the rest
    // of the file is applied, and the close writes the box's text in its place.
    QFETCH(int, length);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    // Plain ASCII, so the length in bytes is also the length in characters.
    const QByteArray name(length, 'n');
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The long value stands between good ones. The extension after it has to be applied, and
        // the section [Mine], which the program does not use, has to survive the close.
        f.write("[RadioButton_Settings]\r\nRadioButton_String=1\r\n[Edit_Settings]\r\nEdit_Name=" + name +
                "\r\nEdit_Extension=dat\r\n[Mine]\r\nkept=yes\r\n");
    }
    {
        Program p(dir.path());
        // A text that is too long is not cut to fit: the box keeps its default.
        QCOMPARE(p.get<QLineEdit>("Edit_Name")->text(), taken ? QString::fromLatin1(name) : QString("Out"));
        QCOMPARE(p.get<QLineEdit>("Edit_Extension")->text(), QString("dat"));
        QCOMPARE(p.checkedRadios(), QStringList{"RadioButton_String"});
        if (taken) {
            QVERIFY(MessageBox::shown().isEmpty());
        } else {
            QCOMPARE(MessageBox::shown().size(), 1);
            const ShownMessage& box = MessageBox::shown().front();
            QCOMPARE(box.icon, Icon::Error);
            // The message names the box concerned, so the user knows which setting was not taken.
            QCOMPARE(box.text, QString("В файле настроек \"%1\" слишком длинные тексты (больше 65536 символов): "
                                       "Edit_Name. Эти поля оставлены как есть, остальные настройки применены.")
                                   .arg(QDir::toNativeSeparators(path)));
        }
        p.close();
    }
    IniFile ini(path);
    QVERIFY(ini.load());
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", {}), taken ? QString::fromLatin1(name) : QString("Out"));
    QCOMPARE(ini.readString(u"Mine", u"kept", {}), QString("yes"));
    // The refused text has more than 65536 characters, so a file under 10000 bytes cannot hold it.
    if (!taken)
        QVERIFY(QFileInfo(path).size() < 10000);  // not written back huge
    // Forgets the first run's message, so the check after the second start sees that start alone.
    MessageBox::clearShown();
    Program again(dir.path());
    QVERIFY(MessageBox::shown().isEmpty());  // once: the file now holds what the box held
    again.close();
}

void TestShellWithWindow::lineBreakInAStoredValueBecomesABlank() {
    // A CR inside a line of the file is part of the value; the box holds one line.
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("Settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The CR here has no LF after it, so it does not end the line. Each one becomes one blank:
        // "ab", CR, "cd" turns into "ab cd".
        f.write("[Edit_Settings]\r\nEdit_Name=ab\rcd\r\nEdit_Symbols=x\ry\r\n");
    }
    Program p(dir.path());
    QCOMPARE(p.get<QLineEdit>("Edit_Name")->text(), QString("ab cd"));
    QCOMPARE(p.get<QLineEdit>("Edit_Symbols")->text(), QString("x y"));
    p.close();
}

void TestShellWithWindow::whatIsStoredComesBackAtTheNextStart() {
    // A box takes from the keyboard no more than the next start takes from the
    // file; a longer text from an algorithm is not stored, and the next start
    // says nothing about it.
    QTemporaryDir dir;
    const QString algorithm = dir.filePath("long.vrl");
    // 4464 characters over the limit of 65536 for stored texts.
    const QString symbols(70000, QLatin1Char('s'));
    {
        QFile f(algorithm);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One algorithm line with four fields: type, fill method, symbols and the number 2.
        // toCore() converts the method's name for the file, and the symbols are plain ASCII.
        f.write(QByteArray("AnsiString;;;") + toCore(QString("Строка символов")).c_str() + ";;;" +
                symbols.toLatin1() + ";;;2\r\n");
    }
    // Exactly at the limit, so one more character typed into the box has to be refused.
    const QString name(kMaxStoredText, QLatin1Char('n'));
    {
        Program p(dir.path());
        QLineEdit* box = p.get<QLineEdit>("Edit_Name");
        box->setText(name);
        box->setFocus();
        // Puts the cursor at the end with nothing selected. A selection would be replaced by the
        // key, and the box would change for another reason.
        box->end(false);
        QTest::keyClick(box, Qt::Key_X);
        QCOMPARE(box->text(), name);
        QVERIFY(p.form.loadAlgorithm(algorithm));
        // The limit holds for the keyboard, not for a loaded algorithm: the box shows all 70000
        // characters, so the block is not silently shortened.
        QCOMPARE(p.get<QLineEdit>("Edit_Symbols")->text(), symbols);
        // Set again after the load, so that the close finds the full name whatever the load left
        // in the box.
        p.get<QLineEdit>("Edit_Name")->setText(name);
        p.close();
    }
    // Leaving out the long symbols at the close is not reported.
    QVERIFY(MessageBox::shown().isEmpty());
    IniFile ini(dir.filePath("Settings.ini"));
    QVERIFY(ini.load());
    // The key is missing altogether, neither empty nor cut. A shortened text would come back at
    // the next start as if the user had typed it.
    QVERIFY(!ini.hasKey(u"Edit_Settings", u"Edit_Symbols"));
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", {}), name);
    Program again(dir.path());
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::shown().value(0).text));
    QCOMPARE(again.get<QLineEdit>("Edit_Name")->text(), name);
    // With no key in the file the box starts empty.
    QCOMPARE(again.get<QLineEdit>("Edit_Symbols")->text(), QString());
    again.close();
}

void TestShellWithWindow::startMessageStandsOverTheShownWindow() {
    // The message about the settings file comes once the window is on the
    // screen, not from inside its showing: a box's event loop there left the
    // window deaf to closing.
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("Settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Edit_Settings]\r\nEdit_Name=" + QByteArray(kMaxStoredText + 1, 'n') + "\r\n");
    }
    // Declared before the program, so it outlives every message the program can raise, its close
    // included. The observer below writes into it by reference.
    QList<bool> windowShown;
    // Looks at the window at the moment a message is raised; after the start it would be too late
    // to tell which came first.
    MessageBox::setObserver([&](const ShownMessage&) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("Form_Main"))
                windowShown << (top->windowHandle() && top->windowHandle()->isVisible());
    });
    Program p(dir.path());
    // One entry means one message, and true means that the window was already on the screen.
    QCOMPARE(windowShown, QList<bool>{true});
    p.close();
    QVERIFY(!p.form.isVisible());
}

void TestShellWithWindow::closeBeforeTheActivationKeepsTheSettings() {
    // The activation follows the showing; a close that comes first applies the
    // settings before it stores them, so none is lost.
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("Settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Edit_Settings]\r\nEdit_Name=Kept\r\n");
    }
    // Built by hand instead of through Program, so that each step of the start can be placed by
    // the test.
    WindowMessagePrompts messages;
    PdfPrint printDialog;
    TForm_Main form;
    // Declared after the form and the two prompts, so the shell is destroyed before the objects it
    // was given.
    const std::unique_ptr<ProgramShell> shell = attachShell(form, dir.path(), messages, printDialog);
    LargeScreen screen;
    shell->formCreate(screen);
    form.show();
    // Follows the showing directly, with no event loop run in between, so an activation waiting in
    // the event queue has not been delivered yet.
    form.close();
    shell->formClose();
    IniFile ini(dir.filePath("Settings.ini"));
    QVERIFY(ini.load());
    // Had the close stored the boxes before filling them from the file, the default name "Out"
    // would have replaced "Kept".
    QCOMPARE(ini.readString(u"Edit_Settings", u"Edit_Name", {}), QString("Kept"));
    // The box has the stored name as well, so the settings were really applied and the file was
    // not just left unwritten.
    QCOMPARE(form.findChild<QLineEdit*>("Edit_Name")->text(), QString("Kept"));
}

QTEST_MAIN(TestShellWithWindow)
#include "test_shell_with_window.moc"
