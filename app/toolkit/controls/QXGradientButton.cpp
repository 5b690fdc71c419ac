/*
 * Keeps two colours and hands them to the layer as a gradient once both are valid. Setting the
 * first colour therefore applies no gradient yet; setting the second does.
 */
#include "QXGradientButton.h"

#include "Layer.h"

QXGradientButton::QXGradientButton(Type type, QWidget* parent) : QXRoundButton(type, parent) {
    setStartColor(QColor());
    setEndColor(QColor());
}

void QXGradientButton::setupDefaults() {
    QXRoundButton::setupDefaults();
    setStartColor(QColor());
    setEndColor(QColor());
}

void QXGradientButton::setStartColor(const QColor& color) {
    // An equal colour returns early, so one already stored through setGradientStartColor is not
    // applied to the layer by this call.
    if (color == gradientStartColor_) return;
    gradientStartColor_ = color;
    updateLayerProperties();
}

void QXGradientButton::setEndColor(const QColor& color) {
    if (color == gradientEndColor_) return;
    gradientEndColor_ = color;
    updateLayerProperties();
}

void QXGradientButton::updateLayerProperties() {
    QXRoundButton::updateLayerProperties();
    if (!gradientStartColor_.isValid() || !gradientEndColor_.isValid()) return;
    // The layer draws the gradient over the button's bounds with its corner radius.
    ui::Layer::of(this)->setGradient({gradientStartColor_, gradientEndColor_}, QPointF(0, 0.5),
                                     QPointF(1, 0.5));
    hasGradient_ = true;
}
