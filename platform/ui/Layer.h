#pragma once

#include <QBrush>
#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <vector>

class QWidget;

namespace ui {

// A view's look beyond what it paints itself, in the order a phone composes it: shadow
// (none while the layer clips to its bounds),
// background (colour, gradient, pattern or contents image), the view's own drawing and its
// subviews (clipped to the rounded bounds when masksToBounds), border on top; all at the
// view's opacity. Installed on a widget as its graphics effect, so it also covers plain Qt
// widgets. Get it with Layer::of(widget). Over a web page (content the window composes from
// a texture) the rounded clip does not apply: the page keeps its square corners.
class Layer : public QGraphicsEffect {
    Q_OBJECT

  public:
    // The widget's layer, installed on first use (a widget's only graphics effect).
    static Layer* of(QWidget* widget);
    // The layer when one is installed, else null.
    static Layer* existing(const QWidget* widget);

    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);

    // The default shadow colour is black, at opacity 0 (no shadow).
    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    QPointF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const QPointF& offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);

    // The fill under the view's drawing: a colour, a pattern image brush or none.
    QBrush background() const { return background_; }
    void setBackground(const QBrush& brush);

    // A linear gradient over the bounds between two points in unit coordinates (0,0 top
    // left, 1,1 bottom right); `locations` empty spreads the colours evenly. Drawn over the
    // background. No colours removes it.
    void setGradient(const std::vector<QColor>& colors, QPointF start = {0.5, 0},
                     QPointF end = {0.5, 1}, const std::vector<double>& locations = {});
    bool hasGradient() const { return gradientColors_.size() >= 1; }

    // An image stretched over the bounds, over background and gradient; null removes it.
    void setContents(const QImage& image);

  protected:
    QRectF boundingRectFor(const QRectF& sourceRect) const override;
    void draw(QPainter* painter) override;

  private:
    explicit Layer(QWidget* widget);
    void changed();
    // A layer that clips to its bounds clips its shadow away too.
    bool castsShadow() const { return shadowOpacity_ > 0 && !masksToBounds_; }
    QImage shadowImage(const QImage& shape) const;

    QWidget* widget_;
    double opacity_ = 1.0;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    double borderWidth_ = 0;
    QColor borderColor_ = Qt::black;
    QColor shadowColor_ = Qt::black;
    double shadowOpacity_ = 0;
    QPointF shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    QBrush background_;
    std::vector<QColor> gradientColors_;
    std::vector<double> gradientLocations_;
    QPointF gradientStart_{0.5, 0};
    QPointF gradientEnd_{0.5, 1};
    QImage contents_;
};

}  // namespace ui
