// The shell around a window: creation steps, the settings at the first
// activation and at the close query, and the information buttons.
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/cp1251.h"
#include "shell/display_mode.h"
#include "shell/info_texts.h"
#include "shell/ini_file.h"
#include "shell/program_shell.h"
#include "shell/settings.h"
#include "stand_in_form.h"

using namespace vertulan;
using vertulan::test::ScriptedPrompts;
using vertulan::test::StandInForm;

namespace {

// A display without a real screen: the current size, the list of modes and the scale come from the
// test, and a mode change is only written down.
class FakeDisplayModes : public DisplayModes {
public:
    QSize current;
    QList<QSize> modes;
    QList<int> requested;
    double scale = 1;
    explicit FakeDisplayModes(QSize c, QList<QSize> m = {}) : current(c), modes(std::move(m)) {}
    QSize currentSize() override { return current; }
    double windowScale() override { return scale; }
    // An index past the end gives no value, which tells a caller counting up from 0 that the list
    // is over.
    std::optional<QSize> mode(int index) override {
        if (index < 0 || index >= modes.size())
            return std::nullopt;
        return modes[index];
    }
    void request(int index) override { requested << index; }
};

// Cancels at once. The shell needs a print dialog to be built, but nothing is printed in these
// tests.
class NoPrintDialog : public PrintDialogPrompt {
public:
    bool choose(QWidget*, QPrinter&) override { return false; }
};

// Picks the control names with the given prefix and keeps the order of kSettingsOrder, so the
// result serves both for finding controls and for the expected order of keys in the file. The
// length is passed along because a string_view need not end in a zero byte.
QStringList names(QStringView prefix) {
    QStringList out;
    for (std::string_view n : kSettingsOrder)
        if (QLatin1StringView(n.data(), qsizetype(n.size())).startsWith(prefix))
            out << QString::fromLatin1(n.data(), qsizetype(n.size()));
    return out;
}

// A window with its shell, created and activated as at program start.
struct Session {
    // The order of the members matters: the shell is built from the form, the prompts and the
    // dialog, so they must exist before it and outlive it. Members are destroyed in reverse order,
    // which takes the shell first.
    StandInForm form;
    ScriptedPrompts prompts;
    NoPrintDialog printDialog;
    int sizeRefreshes = 0;
    ProgramShell shell;

    explicit Session(const QString& dir)
        : shell(FormHooks{&form, [this] {
                              // Each run of the size estimate is both counted and put into the
                              // form's log, where its place among the other reactions can be
                              // checked.
                              ++sizeRefreshes;
                              form.log << "size";
                          },
                          [] { return QStringList{}; }, {}},
                dir, prompts, printDialog) {
        // At scale 1 this size is above the required 1280x720, so creation asks nothing and
        // prompts.shown starts empty.
        FakeDisplayModes screen(QSize(1920, 1080));
        shell.formCreate(screen);
    }
    void start() { shell.formActivate(); }
    // The close query comes first, then the close, as when a user closes the window.
    void close() {
        shell.formCloseQuery();
        shell.formClose();
    }
};

QByteArray cp1251(const QString& text) { return QByteArray::fromStdString(utf8_to_cp1251(text.toStdString())); }

// A failed check here leaves only this helper: the failure is recorded, but the calling test runs
// on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The names come in settings order, not in the order of clicking, so two results can be compared
// directly. Each name in the list must have its radio button in the form.
QStringList checkedRadios(const QWidget& form) {
    QStringList out;
    for (const QString& n : names(u"RadioButton_"))
        if (form.findChild<QRadioButton*>(n)->isChecked())
            out << n;
    return out;
}

}  // namespace

class TestProgramShell : public QObject {
    Q_OBJECT
private slots:
    void firstStartWithoutSettingsFile();
    void closeWritesThreeSectionsWithAllKeysInOrder();
    void restoreRunsReactionsInOrderAsTheUserWould();
    void roundTripRestoresEveryState();
    void storedValuesThatAreNoIntegers();
    void unwritableSettingsAreReportedNamingTheFile();
    void resolutionQuestion_data();
    void resolutionQuestion();
    void creationStepsSetCaptionPictureAndGroupPlace();
    void informationButtonsShowTheirTexts();
};

void TestProgramShell::firstStartWithoutSettingsFile() {
    QTemporaryDir dir;
    Session s(dir.path());
    // The settings count as open even though there is no file yet.
    QVERIFY(s.shell.settingsOpen());
    QCOMPARE(s.shell.settingsPath(), dir.filePath("Settings.ini"));
    s.start();
    // With nothing stored, no radio button stays checked, while the edits and the check box below
    // have their starting values.
    QCOMPARE(checkedRadios(s.form), QStringList());
    QCOMPARE(s.form.edit("Edit_Name")->text(), QString("Out"));
    QCOMPARE(s.form.edit("Edit_Symbols")->text(), QString("ЪУЪ!"));
    QVERIFY(s.form.check("CheckBox_Rewrite")->isChecked());
    // Unchecking runs no reaction; only the size estimate ran.
    QCOMPARE(s.form.log, QStringList{"size"});
    QCOMPARE(s.sizeRefreshes, 1);
    QVERIFY(s.prompts.shown.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("Settings.ini")));  // read only at start
}

void TestProgramShell::closeWritesThreeSectionsWithAllKeysInOrder() {
    QTemporaryDir dir;
    {
        // The inner block destroys the session before the file is read, so what is compared is
        // what closing left on the disk.
        Session s(dir.path());
        s.start();
        // All three are expected as 1 in the file, so checking one must not uncheck another: they
        // belong to different groups.
        s.form.radio("RadioButton_Double")->setChecked(true);
        s.form.radio("RadioButton_Iteration")->setChecked(true);
        s.form.radio("RadioButton_Edit")->setChecked(true);
        s.form.check("CheckBox_CRC32_End")->setChecked(true);
        s.form.edit("Edit_Name")->setText("Телеметрия");
        s.close();
        QVERIFY(!s.shell.settingsOpen());
        QVERIFY(s.prompts.shown.isEmpty());
    }
    QFile f(dir.filePath("Settings.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith("\r\n"));

    // An untouched form supplies the starting texts of the edits that this test does not change.
    const StandInForm design;
    QByteArray expected;
    const std::pair<QString, QString> sections[] = {{"RadioButton_Settings", "RadioButton_"},
                                                    {"Edit_Settings", "Edit_"},
                                                    {"CheckBox_Settings", "CheckBox_"}};
    // Builds the whole file as bytes, so the order of sections and keys, the line ends and the
    // lack of blank lines between sections are all checked at once.
    for (const auto& [section, prefix] : sections) {
        expected += "[" + section.toLatin1() + "]\r\n";
        for (const QString& n : names(prefix)) {
            QByteArray value = "0";
            // CheckBox_Rewrite is not clicked in this test. Its 1 is the state it starts with.
            if (n == "RadioButton_Double" || n == "RadioButton_Iteration" || n == "RadioButton_Edit" ||
                n == "CheckBox_CRC32_End" || n == "CheckBox_Rewrite")
                value = "1";
            // The name is spelled out as bytes instead of going through cp1251(), so a fault in
            // the converter can't hide on both sides. Its ten letters take ten bytes, where UTF-8
            // would take twenty.
            if (prefix == "Edit_")
                value = n == "Edit_Name" ? QByteArray("\xd2\xe5\xeb\xe5\xec\xe5\xf2\xf0\xe8\xff")
                                         : cp1251(design.edit(n)->text());
            expected += n.toLatin1() + "=" + value + "\r\n";
        }
    }
    // The fixed counts guard the expectation itself: names() also feeds the loop above, so a name
    // lost from kSettingsOrder would otherwise go missing on both sides unnoticed.
    QCOMPARE(names(u"RadioButton_").size(), 40);
    QCOMPARE(names(u"Edit_").size(), 11);
    QCOMPARE(names(u"CheckBox_").size(), 5);
    QCOMPARE(bytes, expected);
}

void TestProgramShell::restoreRunsReactionsInOrderAsTheUserWould() {
    QTemporaryDir dir;
    // Sections and keys are out of order on purpose, and CheckBox_NULL has a hexadecimal 1, which
    // must check the box.
    writeFile(dir.filePath("Settings.ini"),
              "[CheckBox_Settings]\r\nCheckBox_Rewrite=0\r\nCheckBox_NULL=0x1\r\n"
              "[RadioButton_Settings]\r\nRadioButton_Signed_Int=0\r\nRadioButton_Float=1\r\n"
              "RadioButton_Random=1\r\nRadioButton_Delete=1\r\nRadioButton_Add=0\r\n"
              "[Edit_Settings]\r\nEdit_Position=5\r\nEdit_Random=3\r\nEdit_Cycle=5\r\nEdit_Name=Out\r\n");
    Session s(dir.path());
    s.start();
    // The file's own order does not matter: the window's creation order does.
    // The design-checked type and method go silently; equal texts run nothing.
    const QStringList expected{"check:RadioButton_Float", "Edit_Cycle:5",      "check:RadioButton_Random",
                               "Edit_Random:3",           "check:RadioButton_Delete", "CheckBox_Rewrite=0",
                               "CheckBox_NULL=1",         "Edit_Position:5",   "size"};
    // Reactions are compared as one sequence across the kinds of control: Edit_Cycle runs between
    // two radio buttons although it is in another section of the file. Edit_Position stands first
    // in its section but runs after both check boxes. The size estimate comes once, at the very
    // end.
    QCOMPARE(s.form.log, expected);
    QCOMPARE(checkedRadios(s.form), (QStringList{"RadioButton_Float", "RadioButton_Random", "RadioButton_Delete"}));
}

void TestProgramShell::roundTripRestoresEveryState() {
    QTemporaryDir dir;
    QStringList radios;
    QMap<QString, QString> texts;
    QMap<QString, bool> checks;
    {
        Session first(dir.path());
        first.start();
        first.form.radio("RadioButton_Cycle_Begin")->setChecked(true);
        first.form.radio("RadioButton_Symbols")->setChecked(true);
        first.form.radio("RadioButton_Add_End")->setChecked(true);
        // Outer blanks, semicolons, brackets, an equals sign and quotes all mean something in INI
        // files. A reader that trims, unquotes or cuts comments would change this text.
        first.form.edit("Edit_Symbols")->setText("  ;;;[x]=\"y\"  ");
        // Must come back as these four characters, not as the number 16.
        first.form.edit("Edit_Symbols_Count")->setText("0x10");
        // A long value, to show that neither writing nor reading cuts it off.
        first.form.edit("Edit_Extension")->setText(QString(3000, u'ё'));
        // An emptied name must return empty, not as the starting text "Out".
        first.form.edit("Edit_Name")->setText("");
        // Both check boxes are moved away from their starting states, so a restore that did
        // nothing would be noticed.
        first.form.check("CheckBox_Rewrite")->setChecked(false);
        first.form.check("CheckBox_String_Number")->setChecked(true);
        // The states are copied before closing, because the form is gone once the block ends.
        radios = checkedRadios(first.form);
        for (const QString& n : names(u"Edit_"))
            texts[n] = first.form.edit(n)->text();
        for (const QString& n : names(u"CheckBox_"))
            checks[n] = first.form.check(n)->isChecked();
        first.close();
    }
    Session second(dir.path());
    second.start();
    QCOMPARE(checkedRadios(second.form), radios);
    for (const QString& n : names(u"Edit_"))
        QCOMPARE(second.form.edit(n)->text(), texts[n]);
    for (const QString& n : names(u"CheckBox_"))
        QCOMPARE(second.form.check(n)->isChecked(), checks[n]);
}

void TestProgramShell::storedValuesThatAreNoIntegers() {
    QTemporaryDir dir;
    // Radio buttons and check boxes treat a value that is no integer differently: a radio button
    // takes it as 0, a check box keeps the state it has. Any integer other than 0, such as -3 or
    // 7, checks either kind.
    writeFile(dir.filePath("Settings.ini"),
              "[RadioButton_Settings]\r\nRadioButton_Add=yes\r\nRadioButton_Bool=-3\r\n"
              "[CheckBox_Settings]\r\nCheckBox_Rewrite=no\r\nCheckBox_NULL=\r\nCheckBox_CRC32_End=7\r\n");
    Session s(dir.path());
    s.start();
    QCOMPARE(checkedRadios(s.form), QStringList{"RadioButton_Bool"});  // "yes" counts as 0
    QVERIFY(s.form.check("CheckBox_Rewrite")->isChecked());          // keeps its state
    QVERIFY(!s.form.check("CheckBox_NULL")->isChecked());
    QVERIFY(s.form.check("CheckBox_CRC32_End")->isChecked());
}

void TestProgramShell::unwritableSettingsAreReportedNamingTheFile() {
    QTemporaryDir dir;
    const QString missing = dir.filePath("removed-program-folder");
    Session s(missing);
    s.start();
    s.close();
    // Only the write is reported. At the start the missing folder passes for a first start without
    // settings, so reading shows no message.
    QCOMPARE(s.prompts.shown.size(), 1);
    const auto& box = s.prompts.shown.front();
    QCOMPARE(box.caption, QString("Вертулан v.1.2.2.2"));
    QCOMPARE(box.icon, Icon::Error);
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(missing + "/Settings.ini")), qPrintable(box.text));
    QVERIFY(box.text.startsWith("Не удалось записать настройки в файл"));
    QVERIFY2(box.text.contains("\nФайл не открывается для записи: "), qPrintable(box.text));
    QVERIFY(!s.shell.settingsOpen());  // closing went on

    // A settings file that exists but cannot be read is not overwritten.
    QTemporaryDir dir2;
    // A folder with the file's name exists but can't be opened as a file, which makes reading fail
    // in a way that differs from a file that is absent.
    QVERIFY(QDir().mkpath(dir2.filePath("Settings.ini")));
    Session t(dir2.path());
    t.start();
    t.close();
    // One message from the start and one from closing, in this order: after a failed read, the
    // write is refused too.
    QCOMPARE(t.prompts.shown.size(), 2);
    QVERIFY(t.prompts.shown[0].text.startsWith("Не удалось прочитать файл настроек"));
    QVERIFY2(t.prompts.shown[0].text.contains("\nФайл не открывается для чтения: "),
             qPrintable(t.prompts.shown[0].text));
    QVERIFY(t.prompts.shown[1].text.startsWith("Не удалось записать настройки в файл"));
    QVERIFY(QFileInfo(dir2.filePath("Settings.ini")).isDir());
}

void TestProgramShell::resolutionQuestion_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QList<QSize>>("modes");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QList<int>>("requested");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("minimum");
    // 1280x720 stands twice, at indexes 1 and 3, and both are expected to be requested. The larger
    // 1280x800 at index 4 is not, since only the exact size counts.
    const QList<QSize> modes{{800, 600}, {1280, 720}, {1024, 768}, {1280, 720}, {1280, 800}, {2560, 1440}};
    // The limit itself is enough: 1280x720 raises no question.
    QTest::newRow("large enough") << QSize(1280, 720) << modes << true << false << QList<int>{} << 1.0 << "";
    // The width is sufficient but 700 is below 720, so either side alone can raise the question.
    QTest::newRow("wide but low, yes") << QSize(1366, 700) << modes << true << true << QList<int>{1, 3} << 1.0
                                       << "1280x720";
    QTest::newRow("1024x768, yes: every matching mode") << QSize(1024, 768) << modes << true << true
                                                         << QList<int>{1, 3} << 1.0 << "1280x720";
    QTest::newRow("1024x768, no") << QSize(1024, 768) << modes << false << true << QList<int>{} << 1.0
                                  << "1280x720";
    // 1280x1024 would be big enough but is not the exact size, so nothing is requested even after
    // a yes.
    QTest::newRow("no such mode") << QSize(1024, 768) << QList<QSize>{{1024, 768}, {1280, 1024}} << true
                                  << true << QList<int>{} << 1.0 << "1280x720";
    // Scaled by Qt, the window needs as many more device pixels.
    QTest::newRow("1920x1080 at scale 2, yes") << QSize(1920, 1080) << modes << true << true << QList<int>{5}
                                               << 2.0 << "2560x1440";
    // 1280x720 times 1.5 is exactly 1920x1080, so the screen just meets the minimum.
    QTest::newRow("1920x1080 at scale 1.5") << QSize(1920, 1080) << modes << true << false << QList<int>{} << 1.5
                                            << "";
    // 1280x720 times 1.75 is 2240x1260, wider and higher than this screen.
    QTest::newRow("1920x1080 at scale 1.75") << QSize(1920, 1080) << modes << false << true << QList<int>{}
                                             << 1.75 << "2240x1260";
}

void TestProgramShell::resolutionQuestion() {
    QFETCH(QSize, screen);
    QFETCH(QList<QSize>, modes);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(QList<int>, requested);
    QFETCH(double, scale);
    QFETCH(QString, minimum);
    QTemporaryDir dir;
    StandInForm form;
    ScriptedPrompts prompts;
    // The answer has to be in place before formCreate, which asks the question while it runs.
    // Session creates its shell in its constructor with a fixed screen, so the parts are put
    // together by hand here.
    prompts.answers = {answer};
    NoPrintDialog printDialog;
    ProgramShell shell(FormHooks{&form, {}, {}, {}}, dir.path(), prompts, printDialog);
    FakeDisplayModes display(screen, modes);
    display.scale = scale;
    shell.formCreate(display);
    QCOMPARE(prompts.shown.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(prompts.shown[0].caption, QString("Ошибка!"));
        // The single arg call fills both places marked %1.
        QCOMPARE(prompts.shown[0].text, QString("Программе требуется разрешение не менее %1. "
                                                "Попытаться изменить разрешение на %1?")
                                            .arg(minimum));
        QVERIFY(prompts.shown[0].question);
    }
    // Also proves the negative cases: without a question, or after a no, the list must stay empty.
    QCOMPARE(display.requested, requested);
}

void TestProgramShell::creationStepsSetCaptionPictureAndGroupPlace() {
    QTemporaryDir dir;
    Session s(dir.path());
    QCOMPARE(s.form.windowTitle(), QString("Вертулан v.1.2.2.2"));
    QCOMPARE(applicationTitle(), QString("Вертулан v.1.2.2.2"));
    QVERIFY(QApplication::applicationDisplayName() != applicationTitle());  // no suffix on other captions
    auto* ascii = s.form.findChild<QWidget*>("GroupBox_ASCII");
    // The two groups share one place in the window, so only one can be on view. The ASCII group
    // starts hidden.
    QCOMPARE(ascii->geometry(), s.form.findChild<QWidget*>("GroupBox_Blocks")->geometry());
    QVERIFY(ascii->isHidden());
    // The two pictures are drawn once the event loop runs (after the window
    // is on the screen).
    auto* picture = s.form.findChild<QLabel*>("Image_ASCII");
    // QTRY_COMPARE runs the event loop until the sizes match or time runs out. A plain comparison
    // would look before the picture is drawn.
    QTRY_COMPARE(picture->pixmap().size(), QSize(572, 567));
    QVERIFY(picture->hasScaledContents());
    // An icon gives no pixmap larger than it holds, so getting the full 128 pixels shows that a
    // picture of at least that size was set.
    QCOMPARE(s.form.windowIcon().pixmap(128, 128).size(), QSize(128, 128));
    QVERIFY(s.form.width() >= 1280);
}

void TestProgramShell::informationButtonsShowTheirTexts() {
    QTemporaryDir dir;
    Session s(dir.path());
    // The caption is the button's text when it is clicked.
    s.form.button("Button_Help")->setText("Справка (новая)");
    // Each click adds its message to prompts.shown, so the order of the clicks is the order of the
    // expected table below.
    QTest::mouseClick(s.form.button("Button_About"), Qt::LeftButton);
    QTest::mouseClick(s.form.button("Button_Help"), Qt::LeftButton);
    QTest::mouseClick(s.form.button("Button_Revisions"), Qt::LeftButton);
    // Creating again connects nothing twice.
    FakeDisplayModes screen(QSize(1920, 1080));
    // If this second creation connected the buttons again, the next click would show two messages
    // and the count would be 5 instead of 4.
    s.shell.formCreate(screen);
    s.form.button("Button_About")->click();

    struct Expected {
        QString caption, text;
        Icon icon;
    };
    const Expected expected[] = {
        {"О программе", aboutText(), Icon::Information},
        {"Справка (новая)", helpText(), Icon::Information},
        {"Поведение типов данных", dataTypesText(), Icon::Warning},
        {"О программе", aboutText(), Icon::Information},
    };
    // Checked before the loop, which reads entries 0 to 3 and would run past the end of a shorter
    // list.
    QCOMPARE(s.prompts.shown.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(s.prompts.shown[i].caption, expected[i].caption);
        QCOMPARE(s.prompts.shown[i].text, expected[i].text);
        QCOMPARE(s.prompts.shown[i].icon, expected[i].icon);
        // Information texts only inform: none of them may ask for a yes or no.
        QVERIFY(!s.prompts.shown[i].question);
    }
}

QTEST_MAIN(TestProgramShell)
#include "test_program_shell.moc"
