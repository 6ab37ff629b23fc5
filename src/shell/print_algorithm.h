#pragma once
// Printing the algorithm: one line per block of the list, numbered from 0.
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextDocument>

class QWidget;

namespace vertulan {

class PrintDialogPrompt;

// "№" + row + ". " + the list's line for that row.
QString printLine(int row, const QString& listLine);

// The font of the print buffer: MS Sans Serif of 15 points, or the nearest
// sans-serif face where that one is not installed.
QFont printFont();

class AlgorithmPrinter {
public:
    enum class Outcome { Printed, Cancelled, Failed };

    explicit AlgorithmPrinter(PrintDialogPrompt& dialog);

    // Shows the print dialog; unless it is cancelled, fills the buffer with
    // the print lines of `listLines` and prints it as one job with an empty
    // document title. Lines too long for the page wrap; pages follow as long
    // as text remains, and of those the ones chosen in the dialog are
    // printed. On failure `error` says why and the buffer keeps its lines.
    Outcome print(const QStringList& listLines, QWidget* parent, QString* error = nullptr);

    // The print buffer: the lines of the last print.
    const QTextDocument& buffer() const { return buffer_; }

private:
    PrintDialogPrompt& dialog_;
    QTextDocument buffer_;
};

}  // namespace vertulan
