/*
 * Looks an image up by name and, for "cross" alone, falls back to a red cross drawn in code; for
 * any other missing name the null image goes back, so callers must test it.
 */
#include "IdentificationImages.h"

#include <QPainter>
#include <QPen>

#include "QXColors.h"

namespace {

ui::Image drawnCross() {
    constexpr int kPixels = 128;
    QImage pixels(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QXColors::qxRedColor(), 12, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(8, 8, kPixels - 16, kPixels - 16));
    painter.drawLine(QPointF(44, 44), QPointF(84, 84));
    painter.drawLine(QPointF(84, 44), QPointF(44, 84));
    painter.end();
    // At 2.0 pixels per point the 128-pixel square measures 64 points.
    return ui::Image(pixels, 2.0);
}

}  // namespace

ui::Image identificationImage(const std::string& name) {
    ui::Image image = ui::Image::named(name);
    if (image.isNull() && name == "cross") return drawnCross();
    return image;
}
