#include "StatusBarView.h"

#include <QPainter>

#include "Animator.h"

namespace ui {

StatusBarView::StatusBarView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        update();
    });
}

void StatusBarView::setStyle(StatusBarStyle style) {
    style_ = style;
    update();
}

void StatusBarView::setNetworkActivityIndicatorVisible(bool visible) {
    networkActivity_ = visible;
    // The spinner turns only where animations are real; a test sees it still.
    if (visible && Animator::shared().mode() == Animator::Mode::Real)
        spinner_.start();
    else
        spinner_.stop();
    update();
}

void StatusBarView::paintEvent(QPaintEvent*) {
    // A desktop has no carrier, and its own clock and battery are on its own panel: the
    // strip keeps the screens' space and shows only what the application itself does.
    if (!networkActivity_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = style_ == StatusBarStyle::LightContent ? Qt::white : Qt::black;
    const QPointF centre(12, rect().center().y());
    for (int i = 0; i < 12; ++i) {
        QColor spoke = ink;
        spoke.setAlphaF(0.25 + 0.75 * (((i + spinnerStep_) % 12) / 11.0));
        painter.setPen(QPen(spoke, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.translate(centre);
        painter.rotate(i * 30);
        painter.drawLine(QPointF(0, 3), QPointF(0, 6));
        painter.restore();
    }
}

}  // namespace ui
