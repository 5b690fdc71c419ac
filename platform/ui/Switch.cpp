/*
 * Keeps the on/off state in the button's checked flag and paints it as a track and knob; a
 * person's change goes through nextCheckState, one from code through setOn.
 */
#include "Switch.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

Switch::Switch(QWidget* parent) : QAbstractButton(parent), Control(this) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void Switch::setOn(bool on, bool) {
    // Holds back the button's own toggled signal while the flag changes.
    const QSignalBlocker quiet(this);
    setChecked(on);
    update();
}

void Switch::setOnTintColor(const QColor& color) {
    onTint_ = color;
    update();
}

void Switch::nextCheckState() {
    // The base class flips the flag first, so a target reads the new state from isOn.
    QAbstractButton::nextCheckState();
    sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    painter.setPen(isChecked() ? Qt::NoPen : QPen(QColor(0xe5, 0xe5, 0xe5), 1.5));
    painter.setBrush(isChecked() ? onTint_ : QColor(Qt::white));
    painter.drawRoundedRect(track, radius, radius);
    // At the 51 by 31 size hint the knob is 25 wide, at x 3 when off and 23 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

}  // namespace ui
