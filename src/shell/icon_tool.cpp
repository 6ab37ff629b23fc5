// Build step: writes the program's icon as PNG files for the desktop entry,
// one for each size given, or as one Windows icon file holding every size.
//   vertulan_icon_tool OUTPUT_FOLDER SIZE...   (writes OUTPUT_FOLDER/SIZE.png)
//   vertulan_icon_tool --ico FILE.ico SIZE...  (sizes from 16 to 256)
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/pictures.h"

namespace {

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

template <typename T>
void append(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// An icon file of PNG images: its directory (type 1, the count), an entry
// per image (width and height, 0 standing for 256; colour planes 1, 32 bits
// a pixel; the size and the offset of its data), then the images.
QByteArray iconFile(const QList<int>& sizes) {
    QList<QByteArray> images;
    for (const int size : sizes) images.append(pngOf(vertulan::greetingIcon(size)));
    QByteArray out;
    append<quint16>(out, 0);
    append<quint16>(out, 1);
    append<quint16>(out, quint16(sizes.size()));
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
        append<quint8>(out, side);
        append<quint8>(out, side);
        append<quint8>(out, 0);
        append<quint8>(out, 0);
        append<quint16>(out, 1);
        append<quint16>(out, 32);
        append<quint32>(out, quint32(images[i].size()));
        append<quint32>(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images) out.append(image);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool ico = argc > 1 && std::strcmp(argv[1], "--ico") == 0;
    const int first = ico ? 3 : 2;
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n       %s --ico FILE.ico SIZE...\n", argv[0], argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int largest = ico ? 256 : 1024;
    QList<int> sizes;
    for (int i = first; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > largest) {
            std::fprintf(stderr, "%s: size %s is not from 16 to %d\n", argv[0], argv[i], largest);
            return 2;
        }
        sizes.append(size);
    }
    if (ico) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        const QByteArray bytes = iconFile(sizes);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    for (const int size : sizes)
        if (!vertulan::greetingIcon(size).save(folder.filePath(QStringLiteral("%1.png").arg(size)), "PNG"))
            return 1;
    return 0;
}
