// The printing module on its own, as the program loads it at the first print:
// this program is not linked with the printing code.
#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "shell/printing.h"

using namespace vertulan;

// Qt Test runs the slots in the order they are declared, so the failing load is tried before the
// module has been loaded into the process.
class TestPrintingModule : public QObject {
    Q_OBJECT
private slots:
    void aFolderWithoutTheModuleIsReported() {
        QTemporaryDir empty;
        QString error;
        QVERIFY(!loadPrintingModule(empty.path(), &error));
        QVERIFY2(error.startsWith(QStringLiteral("Печать недоступна: не удалось загрузить модуль печати")),
                 qPrintable(error));
    }

    void theModulePrints() {
        QString error;
        const PrintingEntries* printing = loadPrintingModule(QStringLiteral(VERTULAN_PRINTING_MODULE_DIR), &error);
        QVERIFY2(printing, qPrintable(error));
        // The addresses are compared: after a load, printingEntries must hand out the very table
        // that loadPrintingModule returned.
        QCOMPARE(printingEntries(nullptr), printing);

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        QTextDocument buffer;
        buffer.setPlainText(QStringLiteral("№0. Word;;;Фиксированное значение;;;7"));
        // The printer is both made and freed by the module, through its table. Being declared
        // after the folder and the buffer, it is destroyed before them.
        const std::unique_ptr<QPrinter, void (*)(QPrinter*)> printer(printing->makePrinter(), printing->freePrinter);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        QVERIFY2(printing->printBuffer(buffer, *printer, &error), qPrintable(error));

#ifdef Q_OS_WIN
        // No pdftotext on Windows: the module wrote a PDF file.
        QFile written(pdf);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Looks only at the PDF signature in the first five bytes and at a plausible size, not at
        // the text.
        QVERIFY(written.read(5) == "%PDF-");
        QVERIFY(written.size() > 500);
        return;
#endif
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(20000));
        // pdftotext closes the page with a form feed, which has to go before the exact comparison.
        QCOMPARE(QString::fromUtf8(text.readAllStandardOutput()).trimmed().remove(u'\f'),
                 QStringLiteral("№0. Word;;;Фиксированное значение;;;7"));
    }
};

QTEST_MAIN(TestPrintingModule)
#include "test_printing_module.moc"
