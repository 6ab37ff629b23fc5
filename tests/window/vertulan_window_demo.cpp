// Shows the main window alone, for the smoke test and for a look at the layout.
//   vertulan_window_demo [--load ALGORITHM.vrl] [--grab PICTURE.png]
// --load loads an algorithm as "Загрузить алгоритм" does; --grab writes a
// picture of the window once it is up.
#include <QApplication>
#include <QTimer>

#include "window/file_dialog.h"
#include "window/form_main.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString load, grab;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--load")) load = args[i + 1];
        if (args[i] == QLatin1String("--grab")) grab = args[i + 1];
    }
    TForm_Main form;
    form.setWindowTitle(form.windowTitle() + QStringLiteral("demo"));
    form.show();
    if (!load.isEmpty()) {
        vertulan::FileDialog::setNextFileName(load);
        form.Button_LoadClick();
    }
    if (!grab.isEmpty()) QTimer::singleShot(500, &form, [&form, grab] { form.grab().save(grab); });
    return app.exec();
}
