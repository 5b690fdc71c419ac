/*
 * Keeps and paints the outline of a panel with an arrow on one edge. The view turns a point in its
 * superview into one along its own edge and passes it to the layer, which rebuilds two point
 * lists: the closed shape to fill and the open line for the border. A new arrow point, size or
 * orientation goes through the layer's setArrowPoint, and draw only paints the lists as they
 * stand.
 */
#include "QXiPadContainerView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>

#include "QXUIUtil.h"

void QXiPadContainerLayer::setOrientation(std::int64_t orientation) {
    if (orientation >= 0 && orientation < 3) {
        internalSetOrientation(1);
    } else if (orientation == 3 || orientation == 4) {
        internalSetOrientation(4);
    }
}

void QXiPadContainerLayer::internalSetOrientation(std::int64_t orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    // The same distance along the edge is used again, now measured on the other edge.
    setArrowPoint(currentPoint_, size_);
}

void QXiPadContainerLayer::setSize(const QSizeF& size) {
    size_ = size;
    setArrowPoint(currentPoint_, size_);
}

void QXiPadContainerLayer::setArrowPoint(double p, const QSizeF& size) {
    size_ = size;
    const double w = size.width();
    const double h = size.height();
    // A refused point leaves currentPoint_ and both lists as they were, although size_ already
    // holds the new size.
    if (p < 0 || p > std::max(w, h)) return;
    currentPoint_ = p;
    if (orientation_ == 4) {
        // The body starts at x = 20, leaving the strip before it to the arrow. With p = 100 the
        // arrow leaves the edge at (20, 85), has its tip at (0, 100) and comes back at (20, 115).
        clipPath_ = {QPointF(20, 0), QPointF(20, p - 15), QPointF(0, p), QPointF(20, p + 15),
                     QPointF(20, h), QPointF(w, h),       QPointF(w, 0)};
        // Runs one unit inside the filled shape, because the border pen is 2 wide: centred on 21,
        // it covers 20 to 22.
        linePath_ = {QPointF(21, 0), QPointF(21, p - 14), QPointF(2, p), QPointF(21, p + 14),
                     QPointF(21, h)};
    } else {
        clipPath_ = {QPointF(0, 20), QPointF(p - 15, 20), QPointF(p, 0), QPointF(p + 15, 20),
                     QPointF(w, 20), QPointF(w, h),       QPointF(0, h)};
        linePath_ = {QPointF(0, 21), QPointF(p - 14, 21), QPointF(p, 2), QPointF(p + 14, 21),
                     QPointF(w, 21)};
    }
}

void QXiPadContainerLayer::drawInContext(QPainter& painter) const {
    painter.save();
    QPainterPath outline;
    outline.moveTo(clipPath_[0]);
    for (std::size_t i = 1; i < clipPath_.size(); ++i) outline.lineTo(clipPath_[i]);
    outline.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, size_.height()));
    gradient.setColorAt(0, QXUIUtil::profileColorMain());
    gradient.setColorAt(1, QXUIUtil::profileColorMain15());
    gradient.setSpread(QGradient::PadSpread);
    painter.fillPath(outline, gradient);
    QPainterPath border;
    border.moveTo(linePath_[0]);
    for (std::size_t i = 1; i < linePath_.size(); ++i) border.lineTo(linePath_[i]);
    // Clipping ends before the border is drawn, so that the clip does not cut into the stroke.
    painter.setClipping(false);
    painter.setPen(QPen(QXUIUtil::ipadBorderColor(), 2));
    painter.drawPath(border);
    painter.restore();
}

QXiPadContainerView::QXiPadContainerView(const QRect& frame) {
    setGeometry(frame);
    ui::setBackgroundColor(this, QColor());
    setAttribute(Qt::WA_TranslucentBackground);
    // Screens inside are clipped to the panel, as every child widget is.
    layer_.setSize(QSizeF(frame.size()));
    setOrientation(1);
    setArrowPoint(20);
}

void QXiPadContainerView::setArrowPoint(double point) {
    // The panel's own offset is taken off: with the panel at x = 50, a superview x of 170 in
    // portrait becomes 120 along the top edge.
    const double local = orientation_ == 1 ? point - x() : point - y();
    layer_.setArrowPoint(local, QSizeF(size()));
    setNeedsDisplay();
}

void QXiPadContainerView::setOrientation(std::int64_t orientation) {
    layer_.setOrientation(orientation);
    if (orientation == 3 || orientation == 4) {
        orientation_ = 4;
    } else if (orientation == 1 || orientation == 2) {
        orientation_ = 1;
    }
    setNeedsDisplay();
}

void QXiPadContainerView::resizeEvent(QResizeEvent* event) {
    // Passing the size on rebuilds the outline with the arrow at the same distance along its edge.
    layer_.setSize(QSizeF(event->size()));
    ui::View::resizeEvent(event);
}

void QXiPadContainerView::draw(QPainter& painter, const QRect&) {
    layer_.drawInContext(painter);
}
