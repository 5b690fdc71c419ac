#pragma once

#include <QPainter>

#include "Image.h"
#include "View.h"

// A view whose picture fills it, stretched to its size as a layer's contents are (the
// pad's portrait and landscape backgrounds).
class QXiPadBackgroundView : public ui::View {
  public:
    void setContentsImage(const ui::Image& image) {
        image_ = image;
        setNeedsDisplay();
    }
    const ui::Image& contentsImage() const { return image_; }

  protected:
    void draw(QPainter& painter, const QRect&) override {
        if (!image_.isNull()) image_.draw(painter, QRectF(rect()));
    }

  private:
    ui::Image image_;
};
