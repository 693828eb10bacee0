/*
 * A widget that paints its whole area in one colour.
 */
#include "uitype/filled_rect.h"

#include <QPainter>

namespace uitype {

FilledRect::FilledRect(QColor color, QSize minSize, QWidget* parent)
    : QWidget(parent), color_(color) {
    setMinimumSize(minSize);
}

void FilledRect::SetColor(QColor color) {
    color_ = color;
    // Repaints happen only after this schedules one.
    update();
}

void FilledRect::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color_); }

}  // namespace uitype
