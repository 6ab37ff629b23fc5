#pragma once
// Qt's printing library is loaded at the first print, not at every start of
// the program: the code that needs it is a module of its own
// (printing_module.cpp), reached through this table.
#include <QString>

class QPrinter;
class QTextDocument;
class QWidget;

namespace vertulan {

struct PrintingEntries {
    // A printer of high resolution for one job, and its end.
    QPrinter* (*makePrinter)();
    void (*freePrinter)(QPrinter* printer);
    // Qt's print dialog on `printer`; false when it was cancelled.
    bool (*choosePrinter)(QWidget* parent, QPrinter& printer);
    // Prints `buffer` on the configured printer as one job with an empty
    // document title: the pages chosen in the dialog, or all. On failure
    // `error` says why.
    bool (*printBuffer)(const QTextDocument& buffer, QPrinter& printer, QString* error);
};

// The entries: of the code linked into this program if it is, otherwise of
// the module beside the program or in the program's library folder (loaded
// once). Null with the reason in `error` when the module cannot be loaded.
const PrintingEntries* printingEntries(QString* error);

// The entries of the module in `folder`, loaded once (for the check that the
// module works on its own).
const PrintingEntries* loadPrintingModule(const QString& folder, QString* error);

}  // namespace vertulan

// The module's one exported function.
extern "C" const vertulan::PrintingEntries* vertulanPrintingEntries();
