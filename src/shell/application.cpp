/*
 * Keeps the desktop program running when an exception escapes an event, and explains on stderr why
 * no window can be shown. notify() catches the exception and failureText() turns it into the text
 * of the error box. While a DisplayFailureWatch lives, Qt's messages go to holdMessage(), which
 * queues them under gHeldLock; the watch's destructor replays the queue to the earlier handler. A
 * fatal message makes holdMessage() ask displayAvailable() for the cause, and an unreachable
 * display ends the process there.
 */
#include "shell/application.h"

#include <QList>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell/prompts.h"
#include "window/text_bridge.h"

#if defined(__unix__) && !defined(__APPLE__)
#include <xcb/xcb.h>
#endif

namespace vertulan {

// The prompts are kept by reference and so must outlive the application. argc and argv must stay
// valid as long, since Qt goes on referring to them.
Application::Application(int& argc, char** argv, MessagePrompts& prompts)
    : QApplication(argc, argv), prompts_(prompts) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The exception is taken inside the handler, because outside it std::current_exception()
        // would be null and the box would have no text.
        showErrorBox(prompts_, nullptr, failureText(std::current_exception()));
    }
    return false;
}

// Throws the failure again to sort it by type. A null pointer, or an exception not derived from
// std::exception, gives a null string.
QString failureText(std::exception_ptr failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const QByteArray what(e.what());
        // The program's own texts are 1251; the library's are ASCII or UTF-8.
        const QString utf8 = QString::fromUtf8(what);
        // A failed UTF-8 decoding marks the text as 1251: the bytes 0xD4 0xE0 ("Фа") are no valid
        // UTF-8 sequence, so they yield replacement characters and are decoded again by
        // fromCore().
        if (!utf8.contains(QChar::ReplacementCharacter))
            return utf8;
        return fromCore(std::string_view(what.constData(), size_t(what.size())));
    } catch (...) {
    }
    return QString();
}

namespace {

// Whether Qt will look for an X server: not for offscreen, vnc, eglfs... nor
// for Wayland unless X is asked for.
bool usesX11() {
#if defined(__unix__) && !defined(__APPLE__)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return false;
    // With QT_QPA_PLATFORM unset, a set WAYLAND_DISPLAY gives false; with "xcb" the result is true
    // in spite of it.
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || platform.startsWith("xcb");
#else
    return false;
#endif
}

// Qt's context holds bare pointers that are good only during the handler call, so the strings are
// copied here.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

// Qt's threads may write messages while the application is made.
std::mutex gHeldLock;
QtMessageHandler gPassOn = nullptr;
QList<HeldMessage>* gHeld = nullptr;

void passOn(const HeldMessage& m) {
    const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(), m.category.constData());
    gPassOn(m.type, context, m.text);
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard<std::mutex> lock(gHeldLock);
    // Qt ends the process after a fatal message, so the watch's destructor will not run: what is
    // held must be written out here, ahead of the fatal text.
    if (type == QtFatalMsg) {
        QString reason;
        if (!displayAvailable(&reason)) {
            std::fputs(noDisplayText(reason).constData(), stderr);
            std::fflush(stderr);
            // Leaves without running destructors or exit handlers, as the application object is
            // only half made; hence the explicit flush before it.
            std::_Exit(3);
        }
        for (const HeldMessage& m : *gHeld) passOn(m);
        gHeld->clear();
        gPassOn(type, context, text);
        return;
    }
    gHeld->append({type, QByteArray(context.file), QByteArray(context.function), QByteArray(context.category),
                   context.line, text});
}

}  // namespace

DisplayFailureWatch::DisplayFailureWatch() {
    // The list has to exist before the handler is installed, since a message may arrive at once.
    gHeld = new QList<HeldMessage>;
    gPassOn = qInstallMessageHandler(holdMessage);
}

DisplayFailureWatch::~DisplayFailureWatch() {
    // The earlier handler is put back first, so new messages bypass the list while it is replayed
    // and deleted.
    qInstallMessageHandler(gPassOn);
    const std::lock_guard<std::mutex> lock(gHeldLock);
    for (const HeldMessage& m : *gHeld) passOn(m);
    delete gHeld;
    gHeld = nullptr;
}

QByteArray noDisplayText(const QString& reason) {
    return QStringLiteral("vertulan: окно показать нельзя: %1.\n"
                          "Без окна работает vertulan-cli (команды generate, check, crc).\n")
        .arg(reason)
        .toUtf8();
}

bool displayNamed(QString* reason) {
    // An empty DISPLAY counts as unset. The reason may be null, and it is left untouched on
    // success.
    if (usesX11() && qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (reason)
            *reason = QStringLiteral("переменная DISPLAY не задана");
        return false;
    }
    return true;
}

bool displayAvailable(QString* reason) {
    if (!displayNamed(reason))
        return false;
#if defined(__unix__) && !defined(__APPLE__)
    if (!usesX11())
        return true;
    // The connection Qt makes (the bare connection: no request beyond the
    // server's greeting).
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even on failure, so the error is read first and the object
    // is then released in both cases.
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
