/*
 * Passes the shell's messages and questions on to the window's MessageBox; a message offers OK
 * alone, a question returns the box's answer.
 */
#include "shell/window_prompts.h"

#include "window/message_box.h"

namespace vertulan {

void WindowMessagePrompts::show(QWidget* parent, const QString& caption, const QString& text, Icon icon) {
    MessageBox::show(parent, caption, text, icon, MessageButtons::Ok);
}

bool WindowMessagePrompts::ask(QWidget* parent, const QString& caption, const QString& text) {
    return MessageBox::ask(parent, caption, text);
}

}  // namespace vertulan
