#include "Switch.h"

#include <QEvent>
#include <QPainter>

namespace ui {

Switch::Switch(QWidget* parent) : QAbstractButton(parent), Control(this) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
    setAccessibleName(QStringLiteral("switch"));
    // A tap (or a click from code) turns it over.
    connect(this, &QAbstractButton::clicked, this, [this] {
        on_ = !on_;
        update();
        sendActionsForControlEvents(ControlEventValueChanged);
    });
}

void Switch::setOn(bool on, bool) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 1, 49, 29);
    QColor fill = on_ ? QColor(0x4C, 0xD9, 0x64) : QColor(0xE5, 0xE5, 0xEA);
    if (!isEnabled()) fill.setAlphaF(0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 14.5, 14.5);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    const double knobX = on_ ? 22 : 2;
    painter.drawEllipse(QRectF(knobX, 2, 27, 27));
}

void Switch::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

}  // namespace ui
