#include "window/message_box.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QQueue>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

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

// A message box that fits its screen: a text too long for the screen's height
// is shown in a scroll area, so the buttons stay on screen and the text stays
// whole. Texts are plain: names and records of the user show as typed.
class FittingBox : public QMessageBox {
public:
    FittingBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons, QWidget* parent)
        : QMessageBox(icon, caption, QString(), buttons, parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // sizes the box for its text
        fitScreen();
    }
    bool event(QEvent* event) override {
        const bool done = QMessageBox::event(event);
        // The box sizes itself anew on every layout request, as if its text
        // still stood outside the scroll area.
        if (event->type() == QEvent::LayoutRequest && scroll_) setFixedSize(fitted_);
        return done;
    }

private:
    void fitScreen() {
        const QScreen* s = screen();
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!s || !grid || !label || scroll_) return;
        const QRect area = s->availableGeometry();
        // Room for the title bar and border the window manager adds.
        const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight) +
                          2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
        const int room = area.height() - frame;
        if (height() <= room) return;
        // The box's own label stays out of sight: the box sizes itself by it
        // again on every layout request. The text is shown by a label of its
        // own inside the scroll area.
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        grid->removeWidget(label);
        label->hide();
        auto* shown = new QLabel;
        shown->setObjectName(QStringLiteral("MessageBox_Text"));
        shown->setTextFormat(Qt::PlainText);
        shown->setText(label->text());
        shown->setWordWrap(true);
        shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        shown->setTextInteractionFlags(label->textInteractionFlags());
        shown->setContentsMargins(label->contentsMargins());
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("MessageBox_Scroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidgetResizable(true);
        scroll_->setWidget(shown);
        grid->addWidget(scroll_, row, column, rows, columns);
        const int width = std::min(this->width() + scroll_->verticalScrollBar()->sizeHint().width(), area.width());
        fitted_ = QSize(width, room);
        setFixedSize(fitted_);
        QRect place(QPoint(), QSize(width, room + frame));
        place.moveCenter(parentWidget() ? parentWidget()->window()->geometry().center() : area.center());
        place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() + 1 - width)));
        place.moveTop(area.top());
        move(place.topLeft());
    }

    QScrollArea* scroll_ = nullptr;
    QSize fitted_;
};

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

    FittingBox box(qtIcon(icon), caption, text,
                   buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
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
