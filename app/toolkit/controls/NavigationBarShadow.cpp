/*
 * Switches a bar's shadow by writing its layer's properties. Turning it off leaves the offset as
 * it is, since turning it on sets that again.
 */
#include "NavigationBarShadow.h"

#include "Layer.h"
#include "NavigationBar.h"

void NavigationBarShadow::dropShadow(ui::NavigationBar& bar, bool drop) {
    ui::Layer* layer = ui::Layer::of(&bar);
    if (drop) {
        layer->setShadowColor(QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.35f));
        layer->setShadowOffset(QPointF(0, 0));
        layer->setShadowRadius(2.7);
        layer->setShadowOpacity(1.0);
    } else {
        layer->setShadowColor(QColor());
        layer->setShadowRadius(0);
        layer->setShadowOpacity(0);
    }
}
