// Build step: writes the program's icon as PNG files for the desktop entry,
// one for each size given.
//   vertulan_icon_tool OUTPUT_FOLDER SIZE...   (writes OUTPUT_FOLDER/SIZE.png)
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "shell/pictures.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "%s: size %s is not from 16 to 1024\n", argv[0], argv[i]);
            return 2;
        }
        if (!vertulan::greetingIcon(size).save(folder.filePath(QStringLiteral("%1.png").arg(size)), "PNG"))
            return 1;
    }
    return 0;
}
