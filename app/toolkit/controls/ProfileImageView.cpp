/*
 * Sets the placeholder picture and the layer's round styling once, at construction.
 */
#include "ProfileImageView.h"

#include "Layer.h"
#include "UIUtil.h"

ProfileImageView::ProfileImageView(const QRect& frame, QWidget* parent)
    : ui::ImageView({}, parent) {
    // Must come before baseInit, which takes the corner radius from the height: a 40 x 40 frame
    // gets radius 20, a full circle.
    setGeometry(frame);
    baseInit();
}

void ProfileImageView::baseInit() {
    setImage(ui::Image::named("user_neutral"));
    ui::Layer* layer = ui::Layer::of(this);
    layer->setCornerRadius(height() / 2.0);
    layer->setMasksToBounds(true);
    layer->setBorderColor(UIUtil::qxColorProfileBorder());
    layer->setBorderWidth(1.0);
    layer->setShadowColor(Qt::black);
    layer->setShadowOffset(QPointF(0, 0));
    layer->setShadowOpacity(0.48);
    layer->setShadowRadius(1.0);
}
