#pragma once

#include "Image.h"
#include "View.h"

namespace ui {

// Shows an image, scaled as its content mode says.
class ImageView : public View {
    Q_OBJECT

  public:
    // Content modes, numbered as the screens set them.
    enum class ContentMode : int {
        ScaleToFill = 0,
        ScaleAspectFit = 1,
        ScaleAspectFill = 2,
        Center = 4,
        Top = 5,
        Bottom = 6,
        Left = 7,
        Right = 8,
    };

    explicit ImageView(const Image& image = {}, QWidget* parent = nullptr);

    const Image& image() const { return image_; }
    void setImage(const Image& image);
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode mode);
    // Invalid: none; template images are drawn in it.
    void setTintColor(const QColor& color);

    QSize sizeHint() const override { return image_.size(); }
    void sizeToFit() { resize(image_.size()); }

  protected:
    void draw(QPainter& painter, const QRect& dirty) override;

  private:
    Image image_;
    ContentMode mode_ = ContentMode::ScaleToFill;
    QColor tint_;
};

}  // namespace ui
