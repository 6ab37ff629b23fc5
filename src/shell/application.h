#pragma once
// The application object of the desktop program: a failure that escapes an
// event reaction is shown in the error box and the program goes on.
#include <QApplication>
#include <exception>

namespace vertulan {

class MessagePrompts;

class Application : public QApplication {
public:
    Application(int& argc, char** argv, MessagePrompts& prompts);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    MessagePrompts& prompts_;
};

// The text of the failure in flight, for the error box (empty when it has none).
QString failureText(std::exception_ptr failure);

// Whether a window can be shown here: false with the reason when the display
// server named by the environment cannot be reached.
bool displayAvailable(QString* reason);

}  // namespace vertulan
