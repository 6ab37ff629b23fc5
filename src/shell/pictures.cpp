/*
 * Paints two pictures with QPainter: a table of the 256 characters of code page 866 and a square
 * greeting icon. The table is drawn cell by cell, with cp866Glyph giving the character for each
 * code but 255, first in 32-bit colour and then reduced to the 16 entries of palette(). A colour
 * used in the table must therefore also stand in palette(). The icon shares none of this and keeps
 * its 32-bit colour and smoothed text.
 */
#include "shell/pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QVector>
#include <algorithm>

namespace vertulan {
namespace {

// Code page 866 from 0x80 up: capitals, small letters а to п, box drawing,
// small letters р to я, Ё ё and the signs of the last row.
constexpr char16_t kUpper[128] = {
    u'А', u'Б', u'В', u'Г', u'Д', u'Е', u'Ж', u'З', u'И', u'Й', u'К', u'Л', u'М', u'Н', u'О', u'П',
    u'Р', u'С', u'Т', u'У', u'Ф', u'Х', u'Ц', u'Ч', u'Ш', u'Щ', u'Ъ', u'Ы', u'Ь', u'Э', u'Ю', u'Я',
    u'а', u'б', u'в', u'г', u'д', u'е', u'ж', u'з', u'и', u'й', u'к', u'л', u'м', u'н', u'о', u'п',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'р', u'с', u'т', u'у', u'ф', u'х', u'ц', u'ч', u'ш', u'щ', u'ъ', u'ы', u'ь', u'э', u'ю', u'я',
    u'Ё', u'ё', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u' ',
};

// The picture symbols the DOS screen shows for the control codes.
constexpr char16_t kControl[32] = {
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
};

// The 16 colours of the picture.
const QVector<QRgb>& palette() {
    // The order sets each colour's index in the finished table picture.
    static const QVector<QRgb> colours{
        qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return colours;
}

// Sizes are in pixels, not points, so the text keeps to the fixed cells whatever the screen's
// resolution.
QFont crispFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);  // pure palette colours only
    return font;
}

// The size follows from the bands and cells: 28 + 16 * 34 = 572 wide and 23 + 16 * 34 = 567 high.
// These numbers must change together.
constexpr int kWidth = 572, kHeight = 567;
constexpr int kHeaderWidth = 28, kHeaderHeight = 23, kCell = 34;

}  // namespace

// The tests run upwards, so the last line sees only 128 to 255 and its index stays within 0 to
// 127: code 224 gives kUpper[96], 'р'. Codes 32 to 126 are plain ASCII and stand for themselves.
char32_t cp866Glyph(unsigned char code) {
    if (code < 32)
        return kControl[code];
    if (code == 127)
        return U'⌂';
    if (code < 128)
        return code;
    return kUpper[code - 128];
}

QImage characterTableImage() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is converted. QPainter cannot draw on an
        // indexed image, hence the RGB32 one.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);

        // Headers: silver bands with the hexadecimal digits in navy.
        p.fillRect(0, 0, kWidth, kHeaderHeight, QColor(192, 192, 192));
        p.fillRect(0, 0, kHeaderWidth, kHeight, QColor(192, 192, 192));
        p.setPen(QColor(0, 0, 128));
        p.setFont(crispFont(15, true));
        for (int i = 0; i < 16; ++i) {
            const QString digit = QString::number(i, 16).toUpper();
            p.drawText(QRect(kHeaderWidth + i * kCell, 0, kCell, kHeaderHeight), Qt::AlignCenter, digit);
            p.drawText(QRect(0, kHeaderHeight + i * kCell, kHeaderWidth, kCell), Qt::AlignCenter, digit);
        }

        const QFont glyphFont = crispFont(17, false);
        const QFont codeFont = crispFont(9, false);
        for (int code = 0; code < 256; ++code) {
            // Code 65 (0x41) falls in column 1, row 4, so its cell starts at x = 28 + 34 = 62, y =
            // 23 + 4 * 34 = 159.
            const QRect cell(kHeaderWidth + (code % 16) * kCell, kHeaderHeight + (code / 16) * kCell, kCell, kCell);
            // Within a cell, row 0 is left to the grid line, rows 1 to 21 hold the character and
            // rows 22 to 32 the decimal code.
            const QRect glyphArea(cell.left(), cell.top() + 1, kCell, 21);
            const bool control = code < 32 || code == 127;
            p.setPen(control ? QColor(0, 128, 0) : QColor(0, 0, 0));
            // The glyph for 255 is blank, so a frame is drawn to tell it from an empty cell.
            if (code == 255) {
                p.drawRect(cell.left() + 11, cell.top() + 5, 11, 13);
            } else {
                p.setFont(glyphFont);
                const char32_t ch = cp866Glyph(static_cast<unsigned char>(code));
                p.drawText(glyphArea, Qt::AlignCenter, QString::fromUcs4(&ch, 1));
            }
            p.setPen(QColor(128, 0, 0));
            p.setFont(codeFont);
            p.drawText(QRect(cell.left(), cell.top() + 22, kCell, 11), Qt::AlignCenter, QString::number(code));
        }

        // Grid lines.
        p.setPen(QColor(128, 128, 128));
        for (int i = 0; i <= 16; ++i) {
            // At i = 16 the sums are 572 and 567, one past the picture, so the last lines are
            // pulled in to 571 and 566.
            const int x = std::min(kHeaderWidth + i * kCell, kWidth - 1);
            const int y = std::min(kHeaderHeight + i * kCell, kHeight - 1);
            p.drawLine(x, 0, x, kHeight - 1);
            p.drawLine(0, y, kWidth - 1, y);
        }
        // The loop starts at the inner edge of the header bands; these two lines close the top and
        // left sides.
        p.drawLine(0, 0, kWidth - 1, 0);
        p.drawLine(0, 0, 0, kHeight - 1);
    }
    // With smoothing off, pixels already have palette colours, so the conversion needs no
    // dithering.
    return image.convertToFormat(QImage::Format_Indexed8, palette(), Qt::ThresholdDither | Qt::AvoidDither);
}

QImage greetingIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(255, 255, 0));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Drawn on a 128 x 128 grid, scaled to the size asked for.
    p.scale(size / 128.0, size / 128.0);
    p.setPen(Qt::black);
    const QString lines[2] = {QStringLiteral("Привет"), QStringLiteral("всем!")};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // The largest size at which the longer line fits with a small margin.
    int pixelSize = 40;
    // Only the first line is measured. The limit of 116 leaves 6 units on each side of the 128
    // grid; if no size fits, the font stays at 9, the last one tried.
    for (; pixelSize > 8; --pixelSize) {
        font.setPixelSize(pixelSize);
        if (QFontMetrics(font).horizontalAdvance(lines[0]) <= 116)
            break;
    }
    p.setFont(font);
    p.drawText(QRect(0, 14, 128, 50), Qt::AlignCenter, lines[0]);
    p.drawText(QRect(0, 64, 128, 50), Qt::AlignCenter, lines[1]);
    return image;
}

}  // namespace vertulan
