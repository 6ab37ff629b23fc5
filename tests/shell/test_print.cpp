// Printing the algorithm to a PDF file through a scripted print dialog, read
// back with poppler's pdftotext.
#include <QApplication>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "shell/print_algorithm.h"
#include "shell/program_shell.h"
#include "shell/display_mode.h"
#include "shell/prompts.h"
#include "stand_in_form.h"

using namespace vertulan;

namespace {

// Answers the print dialog with a PDF file, or cancels it.
class PdfDialog : public PrintDialogPrompt {
public:
    // Decides the answer given by choose(), so a test can switch one dialog from printing to
    // cancelling between two jobs.
    QString path;  // empty: cancel
    int from = 0, to = 0;  // a page range chosen in the dialog; 0: all pages
    // Counts cancelled dialogs too, so a test can tell that each job asked exactly once.
    int shown = 0;
    // Sets up the printer only once the answer is yes; on a cancel the printer is handed back as
    // it came.
    bool choose(QWidget*, QPrinter& printer) override {
        ++shown;
        if (path.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        // Zero leaves the printer's own range alone. Both ends are included, so 2 and 2 stand for
        // one page.
        if (from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(from, to);
        }
        return true;
    }
};

// Gives the program's standard output, or an empty string when it does not start, runs past 20
// seconds or exits with an error. Callers therefore see a failed tool as missing text, and their
// comparisons fail.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the PDF back as the lines laid out on paper, so a wrapped row gives several entries here
// but one in bufferLines(). The "-" sends the text to standard output.
QStringList pdfLines(const QString& pdf) {
    QStringList lines = run("pdftotext", {"-raw", pdf, "-"}).split(u'\n', Qt::SkipEmptyParts);
    // pdftotext ends each page with a form feed, which sticks to the first line of the next page.
    // It counts as white space, so trimming takes it off.
    for (QString& l : lines)
        l = l.trimmed();
    lines.removeAll(QString(u'\f'));
    // The form feed after the last page is trimmed to an empty line; left in, it would upset the
    // line counts and the last-line check.
    lines.removeAll(QString());
    return lines;
}

// Takes one entry per text block, wherever the layout breaks the text, so the result compares
// directly with the numbered rows.
QStringList bufferLines(const AlgorithmPrinter& printer) {
    QStringList out;
    for (QTextBlock b = printer.buffer().begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

}  // namespace

class TestPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void printLines_data();
    void printLines();
    void longLinesWrapAndPagesFollow();
    void pageRangeOfTheDialog_data();
    void pageRangeOfTheDialog();
    void cancelPrintsNothingAndKeepsTheBuffer();
    void printerFailureIsReportedAndBufferKept();
};

// A skip in initTestCase() skips every test of the class, so the tests below can count on
// pdftotext.
void TestPrint::initTestCase() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
}

void TestPrint::printLines_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("one block") << QStringList{"Signed Int;;;Фиксированное значение;;;100"}
                               << QStringList{"№0. Signed Int;;;Фиксированное значение;;;100"};
    QTest::newRow("three blocks")
        << QStringList{"Начало ЦИКЛа;;;2", "Byte;;;Произвольно чисел/символов;;;5", "Конец ЦИКЛа"}
        << QStringList{"№0. Начало ЦИКЛа;;;2", "№1. Byte;;;Произвольно чисел/символов;;;5", "№2. Конец ЦИКЛа"};
    QTest::newRow("a counter (its \"ё\" too)") << QStringList{"Double;;;Счётчик;;;0;;;0.001"}
                                             << QStringList{"№0. Double;;;Счётчик;;;0;;;0.001"};
    QTest::newRow("a signal with its shape")
        << QStringList{"Float;;;Функция;;;треугольник;;;2.5;;;-1;;;12.5;;;90;;;0.1"}
        << QStringList{"№0. Float;;;Функция;;;треугольник;;;2.5;;;-1;;;12.5;;;90;;;0.1"};
    // If the buffer took its rows as HTML, the tags would vanish and the words alone would remain.
    QTest::newRow("markup is printed as typed")
        << QStringList{"String;;;Строка символов;;;<b>bold</b> & <i>x</i>;;;1"}
        << QStringList{"№0. String;;;Строка символов;;;<b>bold</b> & <i>x</i>;;;1"};
}

void TestPrint::printLines() {
    QFETCH(QStringList, rows);
    QFETCH(QStringList, printed);
    QTemporaryDir dir;
    PdfDialog dialog;
    dialog.path = dir.filePath("out.pdf");
    AlgorithmPrinter printer(dialog);
    QString error;
    QCOMPARE(printer.print(rows, nullptr, &error), AlgorithmPrinter::Outcome::Printed);
    QVERIFY(error.isEmpty());
    // The same expected lines are checked twice, in the buffer here and in the PDF below, so a row
    // lost between the two shows up.
    QCOMPARE(bufferLines(printer), printed);
    QCOMPARE(printer.buffer().defaultFont().pointSize(), 15);
    QCOMPARE(pdfLines(dialog.path), printed);

    // One job without a document title.
    const QString info = run("pdfinfo", {dialog.path});
    QVERIFY(info.contains(QRegularExpression("^Pages:\\s+1$", QRegularExpression::MultilineOption)));
    // The pattern allows blanks and tabs only after the colon. With \s it could run over the line
    // break and take the next line of pdfinfo for a title.
    QVERIFY2(!info.contains(QRegularExpression("^Title:[ \\t]*\\S", QRegularExpression::MultilineOption)),
             qPrintable(info));
}

void TestPrint::longLinesWrapAndPagesFollow() {
    QTemporaryDir dir;
    PdfDialog dialog;
    dialog.path = dir.filePath("long.pdf");
    AlgorithmPrinter printer(dialog);
    QStringList rows;
    QString longRow = "String;;;Строка символов;;;";
    for (int i = 0; i < 40; ++i)
        longRow += QString("слово%1 ").arg(i);
    // Marks the end of the long row, so the checks below can tell which printed line finishes it.
    longRow += "конец";
    rows << longRow;
    for (int i = 1; i < 120; ++i)
        rows << QString("Signed Int;;;Фиксированное значение;;;%1").arg(i);
    QCOMPARE(printer.print(rows, nullptr), AlgorithmPrinter::Outcome::Printed);

    const QStringList lines = pdfLines(dialog.path);
    // The long row takes several printed lines; the next block starts its own.
    QVERIFY(lines[0].startsWith("№0. String;;;Строка символов;;;слово0"));
    QVERIFY(!lines[0].contains("конец"));
    const qsizetype next = lines.indexOf("№1. Signed Int;;;Фиксированное значение;;;1");
    // The long row fills the lines before this index, so 2 or more proves that it wrapped. A
    // missing row would give -1 and fail here, before the index is used.
    QVERIFY(next >= 2);
    QVERIFY(lines[next - 1].endsWith("конец"));
    // Rows 1 to 119 take one line each after the wrapped one: if the long row needs 3 lines, next
    // is 3 and the total is 122.
    QCOMPARE(lines.size(), next + 119);
    QCOMPARE(lines.back(), QString("№119. Signed Int;;;Фиксированное значение;;;119"));

    const QString info = run("pdfinfo", {dialog.path});
    const auto pages = QRegularExpression("^Pages:\\s+(\\d+)$", QRegularExpression::MultilineOption).match(info);
    QVERIFY(pages.hasMatch());
    // A lower bound, since the exact count depends on the metrics of the font in use.
    QVERIFY(pages.captured(1).toInt() >= 3);
}

void TestPrint::pageRangeOfTheDialog_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pages");      // printed; 0: refused
    QTest::addColumn<int>("firstPage");  // the page of the whole text that comes first
    QTest::newRow("all") << 0 << 0 << 3 << 1;
    QTest::newRow("second only") << 2 << 2 << 1 << 2;
    QTest::newRow("second to last") << 2 << 3 << 2 << 2;
    // Pages 3 to 9 of a three-page text leave page 3 alone.
    QTest::newRow("beyond the end cut") << 3 << 9 << 1 << 3;
    // The range starts past the last page, so nothing is left to print and the job has to fail;
    // firstPage is not read for this row.
    QTest::newRow("no such pages") << 7 << 9 << 0 << 0;
}

void TestPrint::pageRangeOfTheDialog() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, pages);
    QFETCH(int, firstPage);
    QTemporaryDir dir;
    PdfDialog dialog;
    AlgorithmPrinter printer(dialog);
    QStringList rows;
    for (int i = 0; i < 100; ++i)
        rows << QString("Signed Int;;;Фиксированное значение;;;%1").arg(i);

    // The whole text first, to know where each page begins.
    dialog.path = dir.filePath("all.pdf");
    QCOMPARE(printer.print(rows, nullptr), AlgorithmPrinter::Outcome::Printed);
    QStringList pageStarts;
    // Asks for one page at a time and stops at the first that gives no text. A run that fails
    // returns an empty string and ends the loop as well.
    for (int page = 1;; ++page) {
        const QStringList lines =
            run("pdftotext", {"-raw", "-f", QString::number(page), "-l", QString::number(page), dialog.path, "-"})
                .split(u'\n', Qt::SkipEmptyParts);
        if (lines.isEmpty() || lines.front().trimmed().isEmpty() || lines.front().startsWith(u'\f'))
            break;
        pageStarts << lines.front().trimmed();
    }
    // The expected counts in the data table hold for a text of exactly three pages; a change of
    // font or margins shows up here first.
    QCOMPARE(pageStarts.size(), 3);

    dialog.path = dir.filePath("range.pdf");
    // Set only now, because the first job had to print all pages.
    dialog.from = from;
    dialog.to = to;
    QString error;
    const auto outcome = printer.print(rows, nullptr, &error);
    if (pages == 0) {
        QCOMPARE(outcome, AlgorithmPrinter::Outcome::Failed);
        // The range 7-9 is written out here, so it fits the one refused row of the table; another
        // refused row would need its own text.
        QVERIFY2(error.contains("нет страниц 7-9") && error.contains("3"), qPrintable(error));
        // The refusal has to come before the output file is opened.
        QVERIFY(!QFile::exists(dialog.path));
        return;
    }
    QCOMPARE(outcome, AlgorithmPrinter::Outcome::Printed);
    const QString info = run("pdfinfo", {dialog.path});
    QVERIFY2(info.contains(QRegularExpression(QString("^Pages:\\s+%1$").arg(pages),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    // Pages count from 1 and the list from 0: for firstPage 2 the range must begin with
    // pageStarts[1].
    QCOMPARE(pdfLines(dialog.path).front(), pageStarts[firstPage - 1]);
}

void TestPrint::cancelPrintsNothingAndKeepsTheBuffer() {
    QTemporaryDir dir;
    PdfDialog dialog;
    dialog.path = dir.filePath("first.pdf");
    AlgorithmPrinter printer(dialog);
    QCOMPARE(printer.print({"Bool;;;Фиксированное значение;;;1"}, nullptr), AlgorithmPrinter::Outcome::Printed);
    // An empty path makes the next dialog a cancel.
    dialog.path.clear();
    QCOMPARE(printer.print({"Other"}, nullptr), AlgorithmPrinter::Outcome::Cancelled);
    QCOMPARE(dialog.shown, 2);
    // The cancelled row "Other" must not show up, so the buffer may be refilled only after the
    // dialog is accepted.
    QCOMPARE(bufferLines(printer), QStringList{"№0. Bool;;;Фиксированное значение;;;1"});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"first.pdf"});
}

void TestPrint::printerFailureIsReportedAndBufferKept() {
    // Through the window's "Печатать алгоритм": the rows come from the list.
    QTemporaryDir dir;
    test::StandInForm form;
    test::ScriptedPrompts prompts;
    PdfDialog dialog;
    // The folder does not exist, so the file cannot be created and the job fails after the dialog
    // was accepted.
    dialog.path = dir.filePath("no-such-folder/out.pdf");
    setApplicationTitle("Вертулан v.1.2.2.2");
    ProgramShell shell(FormHooks{&form, {}, [] { return QStringList{"Word;;;Фиксированное значение;;;7"}; }, {}},
                       dir.path(), prompts, dialog);
    // A screen of fixed size that offers no other mode and ignores requests, so the test leaves
    // the real display alone.
    class Screen : public DisplayModes {
        QSize currentSize() override { return {1920, 1080}; }
        std::optional<QSize> mode(int) override { return std::nullopt; }
        void request(int) override {}
    } screen;
    shell.formCreate(screen);

    form.button("Button_Print")->click();
    QCOMPARE(dialog.shown, 1);
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown[0].caption, QString("Вертулан v.1.2.2.2"));
    QCOMPARE(prompts.shown[0].icon, Icon::Error);
    QVERIFY2(prompts.shown[0].text.startsWith("Не удалось напечатать алгоритм"), qPrintable(prompts.shown[0].text));
    // Unlike a cancel, a failed job leaves its own rows in the buffer.
    QCOMPARE(bufferLines(shell.printer()), QStringList{"№0. Word;;;Фиксированное значение;;;7"});

    dialog.path = dir.filePath("out.pdf");
    form.button("Button_Print")->click();
    // Still the one message from the failure: a job that succeeds reports nothing.
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(pdfLines(dialog.path), QStringList{"№0. Word;;;Фиксированное значение;;;7"});
}

QTEST_MAIN(TestPrint)
#include "test_print.moc"
