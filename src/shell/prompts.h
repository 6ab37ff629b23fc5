#pragma once
// The modal boxes and the print dialog of the shell, behind small seams that
// tests can script.
#include <QString>

#include "core/message.h"

class QPrinter;
class QWidget;

namespace vertulan {

class MessagePrompts {
public:
    virtual ~MessagePrompts() = default;
    // A box with an OK button.
    virtual void show(QWidget* parent, const QString& caption, const QString& text, Icon icon) = 0;
    // A question with Yes and No and the warning icon; true on Yes.
    virtual bool ask(QWidget* parent, const QString& caption, const QString& text) = 0;
};

class PrintDialogPrompt {
public:
    virtual ~PrintDialogPrompt() = default;
    // Lets the user choose the printer and its settings into `printer`; false
    // when the dialog was cancelled.
    virtual bool choose(QWidget* parent, QPrinter& printer) = 0;
};

// The real print dialog. (The real message boxes are the window's, see
// window_prompts.h.)
class QtPrintDialogPrompt final : public PrintDialogPrompt {
public:
    bool choose(QWidget* parent, QPrinter& printer) override;
};

// The application title: the caption of the error boxes below. It is kept
// apart from Qt's application display name, which X11 would append to the
// caption of every box and window.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// The error box for failures no reaction handles: the failure's text, the
// application title as caption, the error icon.
void showErrorBox(MessagePrompts& prompts, QWidget* parent, const QString& text);

}  // namespace vertulan
