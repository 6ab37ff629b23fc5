// Shows the main window alone, for the smoke test and for a look at the layout.
// With a path argument it writes a picture of the window there once it is up.
#include <QApplication>
#include <QTimer>

#include "window/form_main.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TForm_Main form;
    form.setWindowTitle(form.windowTitle() + QStringLiteral("demo"));
    form.show();
    if (argc > 1) {
        const QString path = QString::fromLocal8Bit(argv[1]);
        QTimer::singleShot(500, &form, [&form, path] {
            form.grab().save(path);
        });
    }
    return app.exec();
}
