/*
 * Connects the print prompt to the printing module's dialog and keeps the application title as a
 * property of the application object, from which showErrorBox takes its caption.
 */
#include "shell/prompts.h"

#include <QCoreApplication>
#include <QVariant>

#include "shell/printing.h"

namespace vertulan {

bool QtPrintDialogPrompt::choose(QWidget* parent, QPrinter& printer) {
    // The printer was made by the same module.
    const PrintingEntries* printing = printingEntries(nullptr);
    // Missing printing entries give false, the same answer as a cancelled dialog.
    return printing && printing->choosePrinter(parent, printer);
}

namespace {
constexpr char kTitleProperty[] = "vertulanApplicationTitle";
}

void setApplicationTitle(const QString& title) {
    // Without an application object the title is dropped and applicationTitle() returns an empty
    // string.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kTitleProperty, title);
}

QString applicationTitle() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kTitleProperty).toString() : QString();
}

void showErrorBox(MessagePrompts& prompts, QWidget* parent, const QString& text) {
    prompts.show(parent, applicationTitle(), text, Icon::Error);
}

}  // namespace vertulan
