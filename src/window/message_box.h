#pragma once
// Every modal message of the window goes through here, so tests can answer
// them: setNextAnswer() queues answers, setScripted(true) records every message
// instead of showing it.
#include <QList>
#include <QString>
#include <functional>

#include "core/message.h"

class QWidget;

namespace vertulan {

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct ShownMessage {
    QString caption;
    QString text;
    Icon icon = Icon::Error;
    MessageButtons buttons = MessageButtons::Ok;
    bool operator==(const ShownMessage&) const = default;
};

class MessageBox {
public:
    // Shows a modal box and returns the button pressed. Closing a question box
    // without choosing counts as No.
    static MessageAnswer show(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                              MessageButtons buttons = MessageButtons::Ok);
    // A message of the core (1251 texts).
    static MessageAnswer show(QWidget* parent, const Message& message,
                              MessageButtons buttons = MessageButtons::Ok);
    // "Ошибка!" with the error icon and OK.
    static void error(QWidget* parent, const QString& text);
    // A question with the warning icon, Yes and No; true for Yes.
    static bool ask(QWidget* parent, const QString& caption, const QString& text);

    // --- for tests and the shell's tests ---
    // The next box returns `answer` without being shown (a queue).
    static void setNextAnswer(MessageAnswer answer);
    // While scripted, no box is ever shown: each is recorded, answered from the
    // queue, or else with OK for a notice and No for a question.
    static void setScripted(bool scripted);
    static bool scripted();
    // Messages seen while scripted, oldest first.
    static const QList<ShownMessage>& shown();
    static void clearShown();
    // Called for every scripted message before it is answered (a test can act
    // on a notice, for instance click a button of the window).
    static void setObserver(std::function<void(const ShownMessage&)> observer);
    // Forgets queued answers, the record and the observer; leaves scripted mode.
    static void reset();
};

}  // namespace vertulan
