/*
 * Keeps border, corner and shadow values in members and pushes them to the button's layer. The
 * border and corner setters go through updateLayerProperties, which also runs after every resize
 * and finishes by reapplying the shadow through setDropsShadow.
 */
#include "QXRoundButton.h"

#include "Layer.h"
#include "View.h"

QXRoundButton::QXRoundButton(Type type, QWidget* parent) : QXButton(type, parent) {
    QXRoundButton::setupDefaults();
}

void QXRoundButton::setupDefaults() {
    QXButton::setupDefaults();
    setBorderWidth(0.0);
    setCornerRadius(0.0);
    setBorderColor(Qt::black);
    setDropsShadow(false);
}

void QXRoundButton::setBorderWidth(double width) {
    if (width == borderWidth_) return;
    borderWidth_ = width;
    updateLayerProperties();
}

void QXRoundButton::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    updateLayerProperties();
}

void QXRoundButton::setBorderColor(const QColor& color) {
    if (color == borderColor_) return;
    borderColor_ = color;
    updateLayerProperties();
}

void QXRoundButton::setBackgroundColor(const QColor& color) {
    ui::Layer::of(this)->setBackground(color.isValid() ? QBrush(color) : QBrush());
    updateLayerProperties();
}

// Writes to the layer directly: updateLayerProperties calls this method, so calling back would
// recurse without end.
void QXRoundButton::setDropsShadow(bool drops) {
    dropsShadow_ = drops;
    ui::Layer* layer = ui::Layer::of(this);
    if (drops) {
        layer->setShadowOffset(QPointF(0, 4.0));
        layer->setShadowOpacity(1.0);
        // Alpha 51 of 255 is black at 20 percent.
        layer->setShadowColor(QColor(0, 0, 0, 51));
        layer->setShadowRadius(4.0);
        // A shadow falls outside the bounds, so clipping to them would cut it off.
        layer->setMasksToBounds(false);
    } else {
        layer->setShadowOffset(QPointF(0, 0));
        layer->setShadowOpacity(0);
        layer->setShadowColor(QColor());
        layer->setShadowRadius(0);
        layer->setMasksToBounds(true);
    }
}

void QXRoundButton::updateLayerProperties() {
    // The base goes first so that this class's values have the last word on the layer.
    QXButton::updateLayerProperties();
    ui::Layer* layer = ui::Layer::of(this);
    layer->setBorderWidth(borderWidth_);
    layer->setBorderColor(borderColor_);
    layer->setCornerRadius(cornerRadius_);
    setDropsShadow(dropsShadow_);
}

void QXRoundButton::resizeEvent(QResizeEvent* event) {
    QXButton::resizeEvent(event);
    updateLayerProperties();
}
