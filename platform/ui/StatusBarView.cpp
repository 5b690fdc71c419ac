#include "StatusBarView.h"

#include <QPainter>
#include <QTime>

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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = style_ == StatusBarStyle::LightContent ? Qt::white : Qt::black;
    painter.setPen(ink);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    const QRect area = rect();
    painter.drawText(area.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Dazodoz"));
    painter.drawText(area, Qt::AlignCenter, QTime::currentTime().toString(QStringLiteral("HH:mm")));

    // Battery.
    const QRectF battery(area.right() - 30, area.center().y() - 4.5, 22, 10);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(battery, 2, 2);
    painter.fillRect(battery.adjusted(2, 2, -6, -2), ink);
    painter.fillRect(QRectF(battery.right() + 1, battery.center().y() - 2, 2, 4), ink);

    if (networkActivity_) {
        const QPointF centre(74, area.center().y());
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
}

}  // namespace ui
