/*
 * Turns left-button mouse events into signals, then lets QLabel handle them.
 */
#include "window/image_ascii.h"

#include <QMouseEvent>

namespace vertulan {

void ClickablePicture::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the picture before releasing gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void ClickablePicture::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second release follows this, so a double click also emits clicked twice.
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

}  // namespace vertulan
