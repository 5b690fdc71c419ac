/*
 * Draws a widget with rounded corners, border, shadow, fill, gradient and image around its own
 * pixels, as a Qt graphics effect installed on the widget. Setters store a value and ask for a
 * repaint; those that can alter the shadow's extent also have Qt recompute the bounding rectangle.
 * When Qt repaints, draw() paints from back to front: shadow, background, gradient, contents, the
 * widget itself, border. The shadow starts as an outline image, which is padded, blurred and
 * tinted before it is placed. Widgets composed from their own textures are drawn directly instead
 * of through a pixmap.
 */
#include "Layer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Widgets whose pixels the window takes from a texture of their own (a web page, a scene):
// rendered into a pixmap they never reach the screen, which shows a blank rectangle.
bool isComposedWidget(const QObject* widget) {
    // Matching by class name covers subclasses too and needs no headers from the modules that
    // define these classes.
    return widget->inherits("QQuickWidget") || widget->inherits("QOpenGLWidget") ||
           widget->inherits("QRhiWidget");
}

bool holdsComposedWidget(const QWidget* widget) {
    if (isComposedWidget(widget)) return true;
    // The search goes through all descendants, so a web page nested deep inside a plain container
    // counts.
    const auto children = widget->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(), isComposedWidget);
}

}  // namespace

Layer::Layer(QWidget* widget) : QGraphicsEffect(widget), widget_(widget) {}

Layer* Layer::of(QWidget* widget) {
    if (Layer* layer = existing(widget)) return layer;
    auto* layer = new Layer(widget);
    // A background the widget filled itself moves into the layer, so that rounded
    // corners and the shadow follow it.
    if (widget->autoFillBackground()) {
        layer->background_ = widget->palette().brush(widget->backgroundRole());
        widget->setAutoFillBackground(false);
    }
    widget->setGraphicsEffect(layer);  // the widget owns it
    return layer;
}

// Null for a null widget, one without an effect, or one whose effect is of another kind. In that
// last case of() installs a layer in its place, and Qt deletes the effect it replaces.
Layer* Layer::existing(const QWidget* widget) {
    return qobject_cast<Layer*>(widget ? widget->graphicsEffect() : nullptr);
}

void Layer::changed() {
    // Qt caches the effect's bounds, so it must be told when boundingRectFor() would answer
    // differently; otherwise a grown shadow could be cut off.
    updateBoundingRect();
    update();
}

void Layer::setOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    update();
}

void Layer::setCornerRadius(double radius) {
    cornerRadius_ = std::max(0.0, radius);
    update();
}

void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    update();
}

// The border is drawn inside the bounds, so a new width needs a repaint but no new bounding
// rectangle.
void Layer::setBorderWidth(double width) {
    borderWidth_ = std::max(0.0, width);
    update();
}

void Layer::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void Layer::setShadowColor(const QColor& color) {
    shadowColor_ = color;
    update();
}

void Layer::setShadowOpacity(double opacity) {
    shadowOpacity_ = std::clamp(opacity, 0.0, 1.0);
    changed();
}

void Layer::setShadowOffset(const QPointF& offset) {
    shadowOffset_ = offset;
    changed();
}

void Layer::setShadowRadius(double radius) {
    shadowRadius_ = std::max(0.0, radius);
    changed();
}

void Layer::setBackground(const QBrush& brush) {
    background_ = brush;
    update();
}

// `start` and `end` are fractions of the bounds, not points. `locations` may be shorter than
// `colors`; colours without one are spaced evenly by index.
void Layer::setGradient(const std::vector<QColor>& colors, QPointF start, QPointF end,
                        const std::vector<double>& locations) {
    gradientColors_ = colors;
    gradientLocations_ = locations;
    gradientStart_ = start;
    gradientEnd_ = end;
    update();
}

void Layer::setContents(const QImage& image) {
    contents_ = image;
    update();
}

QRectF Layer::boundingRectFor(const QRectF& sourceRect) const {
    if (!castsShadow()) return sourceRect;
    // Matches the padding in shadowImage(). With radius 4 the spread is 9, so a 100 x 50 source at
    // the origin with offset (0, 2) has a shadow from (-9, -7) to (109, 61).
    const double spread = shadowRadius_ * 2 + 1;
    const QRectF shadow =
        sourceRect.translated(shadowOffset_).adjusted(-spread, -spread, spread, spread);
    return sourceRect.united(shadow);
}

namespace {

// Three box blurs approximate a Gaussian of the given radius; alpha channel only.
void blurAlpha(QImage& image, int radius) {
    if (radius < 1) return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    // Each pass averages 2 * box + 1 pixels. Radius 4 gives box 2, a window of 5 pixels, and three
    // passes spread the alpha by up to 6.
    const int box = std::max(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            // The row is overwritten as it is blurred, so the averages must come from this copy of
            // the old alphas.
            for (int x = 0; x < w; ++x) line[x] = qAlpha(row[x]);
            int sum = 0;
            // The sum for the first pixel; positions beyond an edge repeat the edge pixel. After
            // that the window slides, adding the pixel that enters and subtracting the one that
            // leaves, so the cost per pixel doesn't grow with the radius.
            for (int x = -box; x <= box; ++x) sum += line[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                row[x] = qRgba(0, 0, 0, sum / (2 * box + 1));
                sum +=
                    line[std::clamp(x + box + 1, 0, w - 1)] - line[std::clamp(x - box, 0, w - 1)];
            }
        }
        // The same sliding sum down each column, working on the result of the row pass.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[y] = qAlpha(reinterpret_cast<QRgb*>(image.scanLine(y))[x]);
            int sum = 0;
            for (int y = -box; y <= box; ++y) sum += line[std::clamp(y, 0, h - 1)];
            for (int y = 0; y < h; ++y) {
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, sum / (2 * box + 1));
                sum +=
                    line[std::clamp(y + box + 1, 0, h - 1)] - line[std::clamp(y - box, 0, h - 1)];
            }
        }
    }
}

}  // namespace

QImage Layer::shadowImage(const QImage& shape) const {
    const int pad = static_cast<int>(std::ceil(shadowRadius_ * 2)) + 1;
    QImage image(shape.width() + 2 * pad, shape.height() + 2 * pad, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The scope ends this painter before blurAlpha() writes to the image's pixels directly.
        QPainter p(&image);
        p.drawImage(pad, pad, shape);
    }
    blurAlpha(image, static_cast<int>(std::round(shadowRadius_)));
    QColor color = shadowColor_;
    // The colour's own alpha and the shadow opacity multiply: 0.5 and 0.5 give 0.25.
    color.setAlphaF(color.alphaF() * shadowOpacity_);
    QPainter p(&image);
    // SourceIn keeps the blurred alpha as a mask, so the black pixels take the shadow's colour and
    // the transparent ones stay empty.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

void Layer::draw(QPainter* painter) {
    // Masking matters only with rounded corners, so a square mask still counts as plain and takes
    // the short path without a pixmap.
    const bool plain = background_.style() == Qt::NoBrush && gradientColors_.empty() &&
                       contents_.isNull() && borderWidth_ <= 0 && !castsShadow() &&
                       !(masksToBounds_ && cornerRadius_ > 0);
    if (opacity_ <= 0) return;
    painter->save();
    // Multiplied rather than set, so an opacity the painter already carries still applies.
    painter->setOpacity(painter->opacity() * opacity_);
    if (plain) {
        drawSource(painter);
        painter->restore();
        return;
    }

    // Composed content is drawn in place, where the window composes it: the fill, contents
    // and shadow go under it and the border over it, but its corners cannot be clipped.
    const bool inPlace = holdsComposedWidget(widget_);
    QPoint offset;
    QPixmap source;
    QRectF bounds;
    if (inPlace) {
        bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    } else {
        // NoPad leaves out the margin for the shadow, so `bounds` is the source's own area. The
        // size is taken in device-independent units, as a high-density pixmap has more pixels than
        // that.
        source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        bounds = QRectF(offset, source.deviceIndependentSize());
    }
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
    painter->setRenderHint(QPainter::Antialiasing);

    const bool filled = background_.style() != Qt::NoBrush || !gradientColors_.empty() ||
                        !contents_.isNull() || borderWidth_ > 0;
    if (castsShadow()) {
        QImage outline(bounds.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        outline.fill(Qt::transparent);
        {
            QPainter p(&outline);
            p.setRenderHint(QPainter::Antialiasing);
            // With a fill or border the shadow follows the rounded rectangle. Without one it
            // follows the source's pixels, so bare text casts a shadow shaped like its letters.
            // Composed content has no pixmap here and uses the rectangle too.
            if (filled || inPlace) {
                QPainterPath local;
                local.addRoundedRect(QRectF(QPointF(0, 0), bounds.size()), cornerRadius_,
                                     cornerRadius_);
                p.fillPath(local, Qt::black);
            } else {
                p.drawPixmap(QRectF(QPointF(0, 0), bounds.size()), source, source.rect());
            }
        }
        const QImage shadow = shadowImage(outline);
        // Recovers the padding shadowImage() added on each side: for a width of 118 around 100 it
        // is 9. Moving back by it lines the blurred shape up with the bounds before the offset
        // applies.
        const double pad = (shadow.width() - outline.width()) / 2.0;
        painter->drawImage(bounds.topLeft() + shadowOffset_ - QPointF(pad, pad), shadow);
    }

    if (background_.style() != Qt::NoBrush) {
        QBrush brush = background_;
        // A texture is otherwise tiled from the painter's origin; the shift makes it start at the
        // corner of the bounds.
        if (brush.style() == Qt::TexturePattern)
            brush.setTransform(QTransform::fromTranslate(bounds.x(), bounds.y()));
        painter->fillPath(shape, brush);
    }
    if (!gradientColors_.empty()) {
        QLinearGradient gradient(bounds.x() + gradientStart_.x() * bounds.width(),
                                 bounds.y() + gradientStart_.y() * bounds.height(),
                                 bounds.x() + gradientEnd_.x() * bounds.width(),
                                 bounds.y() + gradientEnd_.y() * bounds.height());
        const std::size_t n = gradientColors_.size();
        for (std::size_t i = 0; i < n; ++i) {
            // A single colour sits at 0, which avoids dividing by zero. Three colours fall at 0,
            // 0.5 and 1 unless a location replaces the even spacing; it is clamped because Qt
            // accepts stops only from 0 to 1.
            double at = n == 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1);
            if (i < gradientLocations_.size()) at = std::clamp(gradientLocations_[i], 0.0, 1.0);
            gradient.setColorAt(at, gradientColors_[i]);
        }
        painter->fillPath(shape, gradient);
    }
    if (!contents_.isNull()) {
        // The image is stretched to the bounds and cut to the rounded shape even when
        // masksToBounds_ is off. The save and restore keep that clip away from the widget and
        // border drawn later.
        painter->save();
        painter->setClipPath(shape);
        painter->drawImage(bounds, contents_);
        painter->restore();
    }

    if (inPlace) {
        drawSource(painter);
    } else {
        painter->save();
        // Intersecting keeps any clip the painter already has, such as the area being repainted.
        if (masksToBounds_) painter->setClipPath(shape, Qt::IntersectClip);
        painter->drawPixmap(bounds.topLeft(), source);
        painter->restore();
    }

    if (borderWidth_ > 0) {
        // A pen is centred on its path, so moving the path in by half the width keeps the stroke
        // inside the bounds. Width 2 and corner radius 8 give an inset of 1 and a path radius of
        // 7, which puts the outer edge back at 8.
        const double inset = borderWidth_ / 2;
        QPainterPath border;
        border.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset),
                              std::max(0.0, cornerRadius_ - inset),
                              std::max(0.0, cornerRadius_ - inset));
        painter->setPen(QPen(borderColor_, borderWidth_));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(border);
    }
    painter->restore();
}

}  // namespace ui
