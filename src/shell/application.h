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

// Whether the environment names a display server: false with the reason when
// it names none. Answered without connecting.
bool displayNamed(QString* reason);

// Whether a window can be shown here: false with the reason when the display
// server named by the environment cannot be reached.
bool displayAvailable(QString* reason);

// Why the window cannot be shown, for the standard error stream.
QByteArray noDisplayText(const QString& reason);

// Held while the application object is made. Qt ends the program when its
// platform plugin cannot connect to the display; then the program says why
// in its own words and ends with status 3. Qt's messages meanwhile are held
// back and passed on when the application is made (or when it fails for
// another reason), in their order.
class DisplayFailureWatch {
public:
    DisplayFailureWatch();
    ~DisplayFailureWatch();
    DisplayFailureWatch(const DisplayFailureWatch&) = delete;
    DisplayFailureWatch& operator=(const DisplayFailureWatch&) = delete;
};

}  // namespace vertulan
