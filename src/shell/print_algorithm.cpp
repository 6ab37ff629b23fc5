#include "shell/print_algorithm.h"

#include <QAbstractTextDocumentLayout>
#include <QPageRanges>
#include <QPainter>
#include <QPrinter>
#include <memory>

#include "shell/prompts.h"

namespace vertulan {

QString printLine(int row, const QString& listLine) {
    return QStringLiteral("№") + QString::number(row) + QStringLiteral(". ") + listLine;
}

QFont printFont() {
    QFont font;
    // The window's own choice of faces where MS Sans Serif is missing.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(15);
    return font;
}

AlgorithmPrinter::AlgorithmPrinter(PrintDialogPrompt& dialog) : dialog_(dialog) {
    buffer_.setDefaultFont(printFont());
}

AlgorithmPrinter::Outcome AlgorithmPrinter::print(const QStringList& listLines, QWidget* parent,
                                                  QString* error) {
    QPrinter printer(QPrinter::HighResolution);
    if (!dialog_.choose(parent, printer))
        return Outcome::Cancelled;

    QStringList lines;
    lines.reserve(listLines.size());
    for (int i = 0; i < listLines.size(); ++i)
        lines.append(printLine(i, listLines[i]));
    buffer_.setPlainText(lines.join(u'\n'));
    buffer_.setDefaultFont(printFont());

    return printBuffer(printer, error) ? Outcome::Printed : Outcome::Failed;
}

bool AlgorithmPrinter::printBuffer(QPrinter& printer, QString* error) const {
    const auto fail = [&] {
        if (error)
            *error = QStringLiteral("Не удалось напечатать алгоритм на принтере \"%1\".")
                         .arg(printer.outputFileName().isEmpty() ? printer.printerName()
                                                                 : printer.outputFileName());
        return false;
    };

    printer.setDocName(QString());

    // Laid out for the printer: the text starts at the top-left corner of the
    // printable area and breaks into pages of its size.
    std::unique_ptr<QTextDocument> doc(buffer_.clone());
    doc->documentLayout()->setPaintDevice(&printer);
    doc->setDefaultFont(buffer_.defaultFont());
    doc->setDocumentMargin(0);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    doc->setPageSize(page.size());

    // All pages, or those the user chose in the dialog.
    const int pages = doc->pageCount();
    const QPageRanges ranges =
        printer.printRange() == QPrinter::PageRange ? printer.pageRanges() : QPageRanges();
    QList<int> chosen;
    for (int i = 0; i < pages; ++i)
        if (ranges.isEmpty() || ranges.contains(i + 1))
            chosen.append(i);
    if (chosen.isEmpty()) {
        if (error)
            *error = QStringLiteral("В алгоритме нет страниц %1: он занимает страниц: %2.")
                         .arg(ranges.toString())
                         .arg(pages);
        return false;
    }

    QPainter painter;
    if (!painter.begin(&printer))
        return fail();
    for (int i : chosen) {
        if (i != chosen.front() && !printer.newPage())
            return fail();
        painter.save();
        const qreal top = i * page.height();
        painter.translate(0, -top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, top, page.width(), page.height());
        painter.setClipRect(context.clip);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return fail();
    return true;
}

}  // namespace vertulan
