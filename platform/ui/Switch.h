#pragma once

#include <QAbstractButton>

#include "Control.h"

namespace ui {

// An on/off switch: a tap (or click()) turns it over and sends ControlEventValueChanged; setting it
// from code sends nothing. 51 x 31 points, green when on.
class Switch : public QAbstractButton, public Control {
    Q_OBJECT

  public:
    explicit Switch(QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    // `animated` only matters to the look; the value changes at once.
    void setOn(bool on, bool animated = false);

    QSize sizeHint() const override { return {51, 31}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool on_ = false;
};

}  // namespace ui
