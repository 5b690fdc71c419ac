#include "ActivityIndicatorView.h"

#include <QPainter>

#include "Animator.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(Style style, QWidget* parent) : View(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyle(style);
    resize(sizeHint());
    ui::setHidden(this, true);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void ActivityIndicatorView::setStyle(Style style) {
    style_ = style;
    color_ = style == Style::Gray ? QColor(128, 128, 128) : QColor(Qt::white);
    update();
}

void ActivityIndicatorView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    ui::setHidden(this, hides && !animating_);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    ui::setHidden(this, false);
    if (Animator::shared().mode() == Animator::Mode::Real) timer_.start();
    update();
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    timer_.stop();
    if (hidesWhenStopped_) ui::setHidden(this, true);
    update();
}

QSize ActivityIndicatorView::sizeHint() const {
    return style_ == Style::WhiteLarge ? QSize(37, 37) : QSize(20, 20);
}

void ActivityIndicatorView::draw(QPainter& painter, const QRect&) {
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    const double inner = radius * 0.45;
    const double thickness = std::max(2.0, radius * 0.2);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = color_;
        spoke.setAlphaF(0.2 + 0.8 * (((i + 12 - step_) % 12) / 11.0));
        painter.setPen(QPen(spoke, thickness, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -inner), QPointF(0, -(radius - thickness / 2)));
        painter.rotate(30);
    }
}

}  // namespace ui
