#pragma once

#include <QColor>

#include "QXButton.h"

// A button whose border, corners and shadow are properties a nib sets; every change and
// every layout applies them to the button's layer. Without a shadow the layer clips to its
// bounds, so rounded corners cut the content.
class QXRoundButton : public QXButton {
    Q_OBJECT

  public:
    explicit QXRoundButton(Type type = Type::Custom, QWidget* parent = nullptr);

    void setupDefaults() override;
    void updateLayerProperties() override;

    bool dropsShadow() const { return dropsShadow_; }
    // Stores the flag and applies the shadow at once.
    void setDropsShadow(bool drops);
    double borderWidth() const { return borderWidth_; }
    // The setters update the layer only when the value changes.
    void setBorderWidth(double width);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    // The button's background colour, then the layer.
    void setBackgroundColor(const QColor& color);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool dropsShadow_ = false;
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    QColor borderColor_ = Qt::black;
};
