// The reference of the start-up bench: the smallest Qt Widgets window, an
// empty QWidget with a title, started and shown the way the program is.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Smallest"));
    window.resize(320, 200);
    window.show();
    return QApplication::exec();
}
