// The X11 display modes on a real (virtual) X server: run under xvfb-run.
#include <QGuiApplication>
#include <QTest>

#include "shell/display_mode.h"

using namespace vertulan;

class TestDisplayX11 : public QObject {
    Q_OBJECT
private slots:
    void modesOfTheServer() {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server");
        const auto modes = platformDisplayModes();
        const QSize current = modes->currentSize();
        QVERIFY(current.isValid());
        QList<QSize> sizes;
        for (int i = 0; i < 64; ++i) {
            const auto size = modes->mode(i);
            if (!size)
                break;
            sizes << *size;
        }
        QVERIFY(!sizes.isEmpty());
        QVERIFY(sizes.contains(current));
        QVERIFY(!modes->mode(-1));
        QVERIFY(!modes->mode(sizes.size()));

        // Switching to the size the screen has changes nothing and fails nothing;
        // a size the server does not offer is not requested at all.
        vSet_Resolution(*modes, current.width(), current.height());
        vSet_Resolution(*modes, 1, 1);
        QCOMPARE(platformDisplayModes()->mode(0), std::optional<QSize>(sizes[0]));
        QCOMPARE(belowMinimumResolution(current), current.width() < 1280 || current.height() < 720);
    }
};

QTEST_MAIN(TestDisplayX11)
#include "test_display_x11.moc"
