#pragma once

#include <QColor>

#include "QXRoundButton.h"

// A round button filled with a horizontal gradient from the start colour at the left to
// the end colour at the right, rounded as the button. Without both colours it keeps
// whatever gradient it had.
class QXGradientButton : public QXRoundButton {
    Q_OBJECT

  public:
    explicit QXGradientButton(Type type = Type::Custom, QWidget* parent = nullptr);

    void setupDefaults() override;
    void updateLayerProperties() override;

    // Store the colour and update the layer when it changed. An invalid colour is none.
    void setStartColor(const QColor& color);
    void setEndColor(const QColor& color);
    // Store the colour only; the next layout applies it.
    void setGradientStartColor(const QColor& color) { gradientStartColor_ = color; }
    void setGradientEndColor(const QColor& color) { gradientEndColor_ = color; }
    QColor gradientStartColor() const { return gradientStartColor_; }
    QColor gradientEndColor() const { return gradientEndColor_; }
    // Whether the gradient was ever applied.
    bool hasButtonGradient() const { return hasGradient_; }

  private:
    QColor gradientStartColor_;
    QColor gradientEndColor_;
    bool hasGradient_ = false;
};
