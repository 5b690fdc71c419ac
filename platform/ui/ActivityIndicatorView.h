#pragma once

#include <QColor>
#include <QTimer>

#include "View.h"

namespace ui {

// The spinning wheel: white large (37 points), white or grey (20 points). It turns only
// where animations are real; a test sees it still, in its state.
class ActivityIndicatorView : public View {
    Q_OBJECT

  public:
    enum class Style : int { WhiteLarge = 0, White = 1, Gray = 2 };

    explicit ActivityIndicatorView(Style style = Style::White, QWidget* parent = nullptr);

    Style style() const { return style_; }
    void setStyle(Style style);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    QSize sizeHint() const override;

  protected:
    void draw(QPainter& painter, const QRect& dirty) override;

  private:
    Style style_;
    QColor color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace ui
