/*
 * Draws a picture clipped to a circle inside two rings. Setters that redraw store a value and call
 * changed; draw then paints the rings straight onto the view, builds the picture and an equally
 * large mask offscreen, and lays the masked picture on top.
 */
#include "CircleImageView.h"

#include <QPainter>

CircleImageView::CircleImageView() : CircleImageView(nullptr) {
    resize(128, 128);
}

CircleImageView::CircleImageView(QWidget* parent) : ui::View(parent) {
    setup();
}

void CircleImageView::setup() {
    showFrame_ = true;
    image_ = {};
    borderColor_ = Qt::white;
    borderStrokeColor_ = Qt::black;
    borderWidth_ = 5.0;
    frameBackgroundColor_ = QColor();
    ui::setBackgroundColor(this, QColor());
    changed();
}

void CircleImageView::showFrame(bool show) {
    showFrame_ = show;
    changed();
}

void CircleImageView::setImage(const ui::Image& image) {
    image_ = image;
    changed();
}

void CircleImageView::setBorderColor(const QColor& color) {
    borderColor_ = color;
    changed();
}

void CircleImageView::setBorderStrokeColor(const QColor& color) {
    borderStrokeColor_ = color;
    changed();
}

void CircleImageView::setBorderWidth(double width) {
    borderWidth_ = width;
    changed();
}

void CircleImageView::setFrameBackgroundColor(const QColor& color) {
    frameBackgroundColor_ = color;
    changed();
}

void CircleImageView::changed() {
    setAccessibleDescription(showFrame_ ? QStringLiteral("framed") : QStringLiteral("unframed"));
    setNeedsDisplay();
}

void CircleImageView::draw(QPainter& painter, const QRect&) {
    const QRectF r(0, 0, width(), height());
    const double scale = devicePixelRatioF();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The mask: white shows the picture, black hides it.
    QImage mask(QSize(width(), height()) * scale, QImage::Format_ARGB32_Premultiplied);
    // The image holds device pixels, 256 x 256 for a 128 point view at scale 2, while the ratio
    // lets painting go on in points.
    mask.setDevicePixelRatio(scale);
    mask.fill(Qt::white);
    if (showFrame_) {
        // One device pixel: the screen's scale in points.
        const QRectF outer = r.adjusted(1, 1, -1, -1);
        painter.setPen(QPen(borderStrokeColor_, scale));
        painter.setBrush(borderColor_);
        painter.drawEllipse(outer);
        // With the default width 5, a 128 point view has an outer circle 126 wide and an inner one
        // 116 wide, starting 6 points in.
        const QRectF inner =
            outer.adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
        painter.setBrush(frameBackgroundColor_.isValid() ? QBrush(frameBackgroundColor_)
                                                         : QBrush());
        painter.drawEllipse(inner);
        mask.fill(Qt::transparent);
        QPainter masking(&mask);
        masking.setRenderHint(QPainter::Antialiasing);
        masking.setPen(Qt::NoPen);
        masking.setBrush(Qt::white);
        masking.drawEllipse(inner);
    }
    if (!image_.isNull()) {
        QImage picture(mask.size(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter drawing(&picture);
        drawing.setRenderHint(QPainter::SmoothPixmapTransform);
        image_.draw(drawing, r);
        // Keeps each picture pixel in proportion to the mask's alpha, so the antialiased rim of
        // the circle blends into the frame.
        drawing.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        drawing.drawImage(QPointF(0, 0), mask);
        // Painting must be finished before the image is drawn onto the view.
        drawing.end();
        painter.drawImage(QPointF(0, 0), picture);
    }
    painter.restore();
}
