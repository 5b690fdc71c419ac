#pragma once

#include "Image.h"
#include "View.h"

namespace ui {
class ImageView;
class TextField;
}  // namespace ui

// The small image at the left of a formatted text field (a country's flag), 18 points
// square, placed against where the field's text starts.
class SHSFlagAccessoryView : public ui::View {
    Q_OBJECT

  public:
    explicit SHSFlagAccessoryView(const ui::TextField& field);

    ui::ImageView* imageView() const { return imageView_; }
    void setImage(const ui::Image& image);

  private:
    ui::ImageView* imageView_;
};
