#pragma once
// The two pictures the program draws for itself: the character table of
// group 7 and the window icon.
#include <QImage>

namespace vertulan {

// The character each byte of the DOS Cyrillic code page 866 shows on screen,
// with the picture symbols of the control codes 1 to 31 and 127; 0 and 32 are
// blank, 255 is drawn as an empty frame.
char32_t cp866Glyph(unsigned char code);

// A 572 x 567 picture in 16 colours: a 16 x 16 table whose rows are labelled
// with the high hexadecimal digit and whose columns with the low one; each
// cell shows the character of its code and the code in decimal.
QImage characterTableImage();

// The window icon, `size` pixels square (128 in the window): a yellow square
// with a two-line black greeting.
QImage greetingIcon(int size = 128);

}  // namespace vertulan
