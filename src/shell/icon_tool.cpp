// Build step: writes the program's icon as a PNG file for the desktop entry.
//   vertulan_icon_tool <output.png>
#include <QGuiApplication>
#include <cstdio>

#include "shell/pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return vertulan::greetingIcon().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
