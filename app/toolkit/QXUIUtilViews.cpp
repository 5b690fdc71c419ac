/*
 * Draws images into new canvases measured in device pixels: one method stretches a whole image to
 * a size in points, the other cuts out a rectangle and paints what it keeps on black. Both round
 * the pixel size up, so a fraction of a point still gets its pixel. An empty image is the answer
 * when there is nothing to draw.
 */
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "QXUIUtil.h"
#include "UIUtil.h"

// --- Images --------------------------------------------------------------------------------

ui::Image QXUIUtil::resizeImage(const ui::Image& image, const QSizeF& size) {
    const double scale = UIUtil::screenScale();
    QImage canvas(QSize(static_cast<int>(std::ceil(size.width() * scale)),
                        static_cast<int>(std::ceil(size.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return {};
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target is the whole canvas, so the picture is distorted when the size has other
        // proportions than the image.
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(canvas.size())), image.pixels());
    }
    return ui::Image(canvas, scale);
}

ui::Image QXUIUtil::cropImage(const ui::Image& image, const QRectF& rect) {
    if (rect.width() == 0 || rect.height() == 0) return {};
    const QSize whole = image.size();
    // The rect is cut at the image's right and bottom edges: in an image 100 wide, x 80 and width
    // 50 leave min(50, 20) = 20.
    const double w = std::min(rect.width(), whole.width() - rect.x());
    const double h = std::min(rect.height(), whole.height() - rect.y());
    if (w >= whole.width() && h >= whole.height()) return image;
    // Nothing of the image lies under the rect: no picture rather than an empty one.
    if (w <= 0 || h <= 0 || image.isNull()) return {};
    const double scale = UIUtil::screenScale();
    QImage canvas(
        QSize(static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale))),
        QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        painter.setClipRect(QRectF(0, 0, w, h));
        painter.drawImage(QRectF(QPointF(-rect.x(), -rect.y()), QSizeF(whole)), image.pixels());
    }
    return ui::Image(canvas, scale);
}
