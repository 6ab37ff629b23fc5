/*
 * Turns the algorithm's list into numbered text and sends it to a printer through the function
 * table from printingEntries. The table is fetched first, so when printing is unavailable the user
 * sees no dialog. The dialog then sets up the printer, and only after that is the buffer filled
 * and printed.
 */
#include "shell/print_algorithm.h"

#include <memory>

#include "shell/printing.h"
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
    const PrintingEntries* printing = printingEntries(error);
    if (!printing)
        return Outcome::Failed;
    // Every return below frees the printer, through the same table that made it.
    const std::unique_ptr<QPrinter, void (*)(QPrinter*)> printer(printing->makePrinter(), printing->freePrinter);
    if (!dialog_.choose(parent, *printer))
        return Outcome::Cancelled;

    QStringList lines;
    lines.reserve(listLines.size());
    for (int i = 0; i < listLines.size(); ++i)
        lines.append(printLine(i, listLines[i]));
    // Filled only after the dialog is accepted, so a cancelled print leaves the lines of the
    // previous one.
    buffer_.setPlainText(lines.join(u'\n'));
    buffer_.setDefaultFont(printFont());

    return printing->printBuffer(buffer_, *printer, error) ? Outcome::Printed : Outcome::Failed;
}

}  // namespace vertulan
