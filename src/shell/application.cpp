#include "shell/application.h"

#include <cstdlib>

#include "shell/prompts.h"
#include "window/text_bridge.h"

#if defined(__unix__) && !defined(__APPLE__)
#include <xcb/xcb.h>
#endif

namespace vertulan {

Application::Application(int& argc, char** argv, MessagePrompts& prompts)
    : QApplication(argc, argv), prompts_(prompts) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showErrorBox(prompts_, nullptr, failureText(std::current_exception()));
    }
    return false;
}

QString failureText(std::exception_ptr failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const QByteArray what(e.what());
        // The program's own texts are 1251; the library's are ASCII or UTF-8.
        const QString utf8 = QString::fromUtf8(what);
        if (!utf8.contains(QChar::ReplacementCharacter))
            return utf8;
        return fromCore(std::string_view(what.constData(), size_t(what.size())));
    } catch (...) {
    }
    return QString();
}

bool displayAvailable(QString* reason) {
#if defined(__unix__) && !defined(__APPLE__)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;  // offscreen, vnc, eglfs...: Qt needs no display server
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !platform.startsWith("xcb"))
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (reason)
            *reason = QStringLiteral("переменная DISPLAY не задана");
        return false;
    }
    // The connection Qt makes, made once ahead (the bare connection: no
    // request beyond the server's greeting).
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!connected) {
        if (reason)
            *reason = QStringLiteral("X-сервер %1 недоступен").arg(qEnvironmentVariable("DISPLAY"));
        return false;
    }
#else
    (void)reason;
#endif
    return true;
}

}  // namespace vertulan
