/*
 * Ties wrapping to the line count: with 0 lines the text wraps, and each resize records the new
 * width and asks the layout to measure again.
 */
#include "QXLabel.h"

#include <QResizeEvent>

QXLabel::QXLabel(QWidget* parent) : QLabel(parent) {}

void QXLabel::setNumberOfLines(int lines) {
    numberOfLines_ = lines;
    setWordWrap(lines == 0);
}

void QXLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (numberOfLines_ != 0) return;
    preferredMaxLayoutWidth_ = width();
    updateGeometry();
}
