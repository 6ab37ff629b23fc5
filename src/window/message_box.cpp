#include "window/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QQueue>

#include "window/text_bridge.h"

namespace vertulan {
namespace {

struct Script {
    QQueue<MessageAnswer> answers;
    QList<ShownMessage> shown;
    std::function<void(const ShownMessage&)> observer;
    bool scripted = false;
};

Script& script() {
    static Script s;
    return s;
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer MessageBox::show(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                               MessageButtons buttons) {
    Script& s = script();
    const MessageAnswer fallback = buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    if (s.scripted) {
        const ShownMessage m{caption, text, icon, buttons};
        s.shown.append(m);
        if (s.observer) s.observer(m);
    }
    if (!s.answers.isEmpty()) return s.answers.dequeue();
    if (s.scripted) return fallback;

    QMessageBox box(qtIcon(icon), caption, text,
                    buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    parent);
    // The buttons speak the program's language whether or not Qt's own
    // translations are installed.
    if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(T("Да"));
    if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(T("Нет"));
    const int pressed = box.exec();
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

MessageAnswer MessageBox::show(QWidget* parent, const Message& message, MessageButtons buttons) {
    return show(parent, fromCore(message.caption), fromCore(message.text), message.icon, buttons);
}

void MessageBox::error(QWidget* parent, const QString& text) {
    show(parent, T("Ошибка!"), text, Icon::Error, MessageButtons::Ok);
}

bool MessageBox::ask(QWidget* parent, const QString& caption, const QString& text) {
    return show(parent, caption, text, Icon::Warning, MessageButtons::YesNo) == MessageAnswer::Yes;
}

void MessageBox::setNextAnswer(MessageAnswer answer) { script().answers.enqueue(answer); }
void MessageBox::setScripted(bool scripted) { script().scripted = scripted; }
bool MessageBox::scripted() { return script().scripted; }
const QList<ShownMessage>& MessageBox::shown() { return script().shown; }
void MessageBox::clearShown() { script().shown.clear(); }
void MessageBox::setObserver(std::function<void(const ShownMessage&)> observer) {
    script().observer = std::move(observer);
}
void MessageBox::reset() { script() = Script{}; }

}  // namespace vertulan
