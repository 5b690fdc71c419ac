/*
 * Draws a rounded, bordered box with a shadow, whose background is a piece cut from one of two
 * pictures. The constructor loads both pictures and sets up the layer, then builds the background
 * for the first frame. Later size changes arrive through resizeEvent and resizedTo, which build it
 * again. The piece is placed on a canvas of the box's own size before it goes to the layer, and
 * the layer's fill colour shows wherever the canvas stays transparent.
 */
#include "QXFloatingBox.h"

#include <QPainter>

#include "DeviceProfile.h"
#include "Layer.h"
#include "QXUIUtil.h"
#include "UIUtil.h"

namespace {

constexpr double kFloatingCornerRadius = 5.0;
constexpr double kIconGap = 72.0;

// The fill under the background piece, where the image does not reach.
QColor floatingFill() {
    return QColor::fromRgbF(0.7137f, 0.7608f, 0.8313f, 1.0f);
}

// `piece` at the bottom right of a transparent picture of `size` points, so that a layer
// that stretches its contents over its bounds shows the piece unstretched there.
QImage bottomRightOf(const ui::Image& piece, const QSize& size) {
    const double scale = piece.isNull() ? UIUtil::screenScale() : piece.scale();
    // In pixels, not points: a box of 100 by 50 at scale 2 gets a canvas of 200 by 100.
    QImage canvas(QSize(qRound(size.width() * scale), qRound(size.height() * scale)),
                  QImage::Format_ARGB32_Premultiplied);
    // An empty size gives a null image, which cannot be filled or painted on.
    if (canvas.isNull()) return canvas;
    canvas.fill(Qt::transparent);
    if (!piece.isNull()) {
        QPainter painter(&canvas);
        const QImage& pixels = piece.pixels();
        // The offset is zero when the piece fills the canvas and negative when it is larger, which
        // cuts it at the left and top.
        painter.drawImage(
            QPoint(canvas.width() - pixels.width(), canvas.height() - pixels.height()), pixels);
    }
    return canvas;
}

}  // namespace

QXFloatingBox::QXFloatingBox(const QRect& frame, const std::string& backgroundImagePortrait,
                             const std::string& backgroundImageLandscape, QWidget* parent)
    : ui::View(parent),
      bgImage_(ui::Image::named(backgroundImagePortrait)),
      bgImageL_(ui::Image::named(backgroundImageLandscape)) {
    ui::setAutoresizingMask(this, ui::FlexibleWidth);
    ui::Layer* layer = ui::Layer::of(this);
    layer->setCornerRadius(kFloatingCornerRadius);
    layer->setBorderWidth(1.0);
    layer->setBorderColor(QXUIUtil::profileColorMain40());
    layer->setShadowOpacity(0.7);
    layer->setShadowOffset(QPointF(3, 3));
    layer->setShadowRadius(3.0);
    layer->setShadowColor(Qt::black);
    layer->setBackground(floatingFill());
    setGeometry(frame);
    // Called directly because Qt holds back the resize event of a hidden widget until it is shown.
    // That event then finds the same size and does nothing more.
    showBackgroundFor(frame);
}

QXFloatingBox* QXFloatingBox::viewWithFrame(const QRect& frame) {
    if (DeviceProfile::current().userInterfaceIdiom == DeviceProfile::kIdiomPad)
        return ui::make<QXFloatingBox>(nullptr, frame, "background-portrait-ipad.png",
                                       "background-landscape-ipad.png");
    // Both names are the same here, so the width check in showBackgroundFor makes no difference to
    // the picture.
    return ui::make<QXFloatingBox>(nullptr, frame, "Bakgrunn", "Bakgrunn");
}

void QXFloatingBox::resizedTo(const QRect& rect) {
    // Cropping and painting are repeated only for a new size; shownSize_ holds the size of the
    // last background built.
    if (rect.size() == shownSize_) return;
    showBackgroundFor(rect);
    setNeedsLayout();
}

void QXFloatingBox::setIcon(const std::string& imageName) {
    (void)imageName;
    topMargin_ = kIconGap;
}

void QXFloatingBox::resizeEvent(QResizeEvent* event) {
    resizedTo(geometry());
    ui::View::resizeEvent(event);
}

void QXFloatingBox::showBackgroundFor(const QRect& rect) {
    // The landscape picture only when the box is wider than the portrait one.
    const ui::Image& source = rect.width() > bgImage_.size().width() ? bgImageL_ : bgImage_;
    shown_ = QXUIUtil::cropImage(source, QRectF(rect));
    shownSize_ = rect.size();
    ui::Layer::of(this)->setContents(bottomRightOf(shown_, rect.size()));
}
