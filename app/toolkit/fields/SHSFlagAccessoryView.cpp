#include "SHSFlagAccessoryView.h"

#include <algorithm>

#include "ImageView.h"
#include "TextField.h"

SHSFlagAccessoryView::SHSFlagAccessoryView(const ui::TextField& field) {
    const QRect text = field.textRectForBounds(field.rect());
    const int m = text.x();
    // Wide enough for the image and a margin whether the text starts at the edge or
    // further in.
    const int width = m < 5 ? 28 - m : m + 18;
    setGeometry(0, 0, width, field.height());
    imageView_ = ui::makeNamed<ui::ImageView>(
        this, "flagImageView",
        QRect(std::max(m, 5) + 1, text.y() + (text.height() - 18) / 2, 18, 18));
    imageView_->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
}

void SHSFlagAccessoryView::setImage(const ui::Image& image) {
    imageView_->setImage(image);
}
