// The code of the program that needs Qt's printing library, built as a
// module the program loads at the first print (see printing.h).
#include <QAbstractTextDocumentLayout>
#include <QPageRanges>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <memory>

#include "shell/printing.h"

namespace vertulan {
namespace {

QPrinter* makePrinter() { return new QPrinter(QPrinter::HighResolution); }

void freePrinter(QPrinter* printer) { delete printer; }

bool choosePrinter(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool printBuffer(const QTextDocument& buffer, QPrinter& printer, QString* error) {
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
    std::unique_ptr<QTextDocument> doc(buffer.clone());
    doc->documentLayout()->setPaintDevice(&printer);
    doc->setDefaultFont(buffer.defaultFont());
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

}  // namespace
}  // namespace vertulan

extern "C" __attribute__((visibility("default"))) const vertulan::PrintingEntries* vertulanPrintingEntries() {
    static const vertulan::PrintingEntries entries{vertulan::makePrinter, vertulan::freePrinter,
                                                   vertulan::choosePrinter, vertulan::printBuffer};
    return &entries;
}
