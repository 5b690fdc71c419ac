#include "ImageView.h"

#include <QPainter>

namespace ui {

ImageView::ImageView(const Image& image, QWidget* parent) : View(parent), image_(image) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!image.isNull()) resize(image.size());
}

void ImageView::setImage(const Image& image) {
    image_ = image;
    update();
}

void ImageView::setContentMode(ContentMode mode) {
    mode_ = mode;
    update();
}

void ImageView::setTintColor(const QColor& color) {
    tint_ = color;
    update();
}

void ImageView::draw(QPainter& painter, const QRect&) {
    if (image_.isNull()) return;
    Image shown = image_;
    if (tint_.isValid() && image_.renderingMode() == ImageRenderingMode::AlwaysTemplate)
        shown = image_.tinted(tint_);
    const QSizeF size = image_.size();
    const QRectF area = rect();
    QRectF target = area;
    switch (mode_) {
        case ContentMode::ScaleToFill:
            break;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            const double sx = area.width() / size.width();
            const double sy = area.height() / size.height();
            const double s =
                mode_ == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const QSizeF scaled = size * s;
            target =
                QRectF(area.center().x() - scaled.width() / 2,
                       area.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
            break;
        }
        case ContentMode::Center:
            target = QRectF(area.center().x() - size.width() / 2,
                            area.center().y() - size.height() / 2, size.width(), size.height());
            break;
        case ContentMode::Top:
            target = QRectF(area.center().x() - size.width() / 2, 0, size.width(), size.height());
            break;
        case ContentMode::Bottom:
            target = QRectF(area.center().x() - size.width() / 2, area.height() - size.height(),
                            size.width(), size.height());
            break;
        case ContentMode::Left:
            target = QRectF(0, area.center().y() - size.height() / 2, size.width(), size.height());
            break;
        case ContentMode::Right:
            target = QRectF(area.width() - size.width(), area.center().y() - size.height() / 2,
                            size.width(), size.height());
            break;
    }
    painter.save();
    painter.setClipRect(area);
    shown.draw(painter, target);
    painter.restore();
}

}  // namespace ui
