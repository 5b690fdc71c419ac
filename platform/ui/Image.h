#pragma once

#include <QImage>
#include <QMargins>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <span>
#include <string>

class QPainter;

namespace ui {

// How an image in a bar or a button is drawn: bars and buttons of the system type tint
// images unless told to keep their colours.
enum class ImageRenderingMode : int { Automatic = 0, AlwaysOriginal = 1, AlwaysTemplate = 2 };

// An image in points: the pixels (a "@2x" file has two pixels a point), caps that stay
// unstretched when the image is drawn larger, and how bars and buttons should draw it.
class Image {
  public:
    Image() = default;
    explicit Image(QImage pixels, double scale = 1.0);

    // The image of that name in the resources' "images" folder: "name", "name.png", or the
    // "@3x", "@2x" or plain PNG of "name", the sharpest first. Loaded once and kept.
    // A null image when there is none.
    static Image named(const std::string& name);
    // Decodes PNG or JPEG bytes; a null image when they are neither.
    static Image fromData(std::span<const std::uint8_t> data, double scale = 1.0);

    bool isNull() const { return pixels_.isNull(); }
    // The size in points.
    QSize size() const;
    const QImage& pixels() const { return pixels_; }
    double scale() const { return scale_; }

    // Caps that stay as they are when the image is drawn larger; the middle stretches.
    QMargins capInsets() const { return caps_; }
    Image resizable(const QMargins& caps) const;
    // The older form: the left and top caps given, the right and bottom ones the rest
    // but one point.
    Image stretchable(int leftCapWidth, int topCapHeight) const;

    ImageRenderingMode renderingMode() const { return mode_; }
    Image withRenderingMode(ImageRenderingMode mode) const;
    // The image's shape filled with `color`.
    Image tinted(const QColor& color) const;

    // Draws the image into `target` (points), stretching the part between the caps.
    void draw(QPainter& painter, const QRectF& target) const;

  private:
    QImage pixels_;
    double scale_ = 1.0;
    QMargins caps_;
    ImageRenderingMode mode_ = ImageRenderingMode::Automatic;
};

}  // namespace ui
