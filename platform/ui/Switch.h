#pragma once

#include <QAbstractButton>

#include "Control.h"

namespace ui {

// An on/off switch: a tap (or the space key while it has the focus) turns it over and
// sends ControlEventValueChanged; setOn from code sends nothing.
class Switch : public QAbstractButton, public Control {
    Q_OBJECT

  public:
    explicit Switch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on, bool animated = false);
    QColor onTintColor() const { return onTint_; }
    void setOnTintColor(const QColor& color);

    QSize sizeHint() const override { return {51, 31}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

  private:
    QColor onTint_ = QColor(0x4c, 0xd9, 0x64);
};

}  // namespace ui
