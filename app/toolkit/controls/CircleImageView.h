#pragma once

#include <QColor>

#include "Image.h"
#include "View.h"

// A picture inside a circle, with an optional frame of two rings: a filled outer ring
// with a hairline at its edge, and an inner circle, hairlined, through which the picture
// shows. Without the frame the picture fills the whole view.
class CircleImageView : public ui::View {
    Q_OBJECT

  public:
    // 128 x 128 points.
    CircleImageView();
    explicit CircleImageView(QWidget* parent);

    bool showFrame() const { return showFrame_; }
    // Stores the flag only; the next redraw shows it.
    void setShowFrame(bool show) { showFrame_ = show; }
    // Sets the flag and redraws.
    void showFrame(bool show);
    const ui::Image& image() const { return image_; }
    void setImage(const ui::Image& image);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    QColor borderStrokeColor() const { return borderStrokeColor_; }
    void setBorderStrokeColor(const QColor& color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    // Invalid: the inner circle is not filled.
    QColor frameBackgroundColor() const { return frameBackgroundColor_; }
    void setFrameBackgroundColor(const QColor& color);

  protected:
    void draw(QPainter& painter, const QRect& dirty) override;

  private:
    void setup();
    void changed();

    bool showFrame_ = true;
    ui::Image image_;
    QColor borderColor_ = Qt::white;
    QColor borderStrokeColor_ = Qt::black;
    double borderWidth_ = 5.0;
    QColor frameBackgroundColor_;
};
