// Test helper: where the main window's controls lie, from the window itself
// (offscreen), so a test can press one on a real display by its position.
//   control_geometry NAME...   prints "NAME X Y WIDTH HEIGHT" a line, in the
//                              window's own coordinates; "window W H" first
#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "window/form_main.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vertulan::TForm_Main form;
    std::printf("window %d %d\n", form.width(), form.height());
    for (int i = 1; i < argc; ++i) {
        const auto* control = form.findChild<QWidget*>(QString::fromLatin1(argv[i]));
        if (!control) {
            std::fprintf(stderr, "control_geometry: no control %s\n", argv[i]);
            return 1;
        }
        const QPoint at = control->mapTo(&form, QPoint(0, 0));
        std::printf("%s %d %d %d %d\n", argv[i], at.x(), at.y(), control->width(), control->height());
    }
    return 0;
}
