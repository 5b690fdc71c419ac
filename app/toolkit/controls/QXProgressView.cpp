/*
 * Draws a line that grows by redrawing itself: setProgress fixes the target in whole percent
 * steps, and each draw paints the current step, advances it and posts the next redraw until the
 * target is reached.
 */
#include "QXProgressView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <chrono>
#include <cmath>

#include "MainLoop.h"

QXProgressView::QXProgressView(QWidget* parent) : ui::View(parent) {
    setup();
}

void QXProgressView::setup() {
    setLineWidth(1.0);
    setLineColor(Qt::black);
    setProgress(0);
    previousProgress_ = 0;
    steps_ = 0;
    currentStep_ = 0;
}

void QXProgressView::setProgress(double progress, bool animated) {
    // Going from 0 to 0.2 and then to 0.5 keeps 0.2 as the earlier value and sets 50 steps.
    previousProgress_ = previousProgress_ > progress ? progress : progress_;
    progress_ = progress;
    steps_ = static_cast<std::int32_t>(std::trunc(progress / 0.01));
    currentStep_ = animated ? 0 : steps_;
    setAccessibleDescription(QStringLiteral("%1%").arg(std::lround(progress * 100)));
    setNeedsDisplay();
}

void QXProgressView::setLineWidth(double width) {
    lineWidth_ = width;
    setNeedsDisplay();
}

void QXProgressView::setLineColor(const QColor& color) {
    lineColor_ = color;
    setNeedsDisplay();
}

void QXProgressView::draw(QPainter& painter, const QRect&) {
    const double w = width();
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w * previousProgress_, 0);
    // With 0.2 as the earlier value, steps 0 to 20 fall within the segment already drawn, so the
    // line stands still before it grows.
    path.lineTo(w * currentStep_ * 0.01, 0);
    painter.setPen(QPen(lineColor_, lineWidth_, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    if (currentStep_ >= steps_) return;
    ++currentStep_;
    // The view may be destroyed before the delayed call runs; the pointer is then null.
    QPointer<QXProgressView> self(this);
    MainLoop::main().postDelayed(std::chrono::microseconds(4000), [self] {
        if (self) self->setNeedsDisplay();
    });
}
