#pragma once

#include "Button.h"

class ActionButton;

// Hears every change of an action button's highlighted (pressed) state.
class ActionButtonDelegate {
  public:
    virtual ~ActionButtonDelegate() = default;
    virtual void highlightStateChanged(ActionButton& button) = 0;
};

// The main button of an action bar: tells its delegate each time it is pressed down or
// let go, so that the bar can darken while it is held.
class ActionButton : public ui::Button {
    Q_OBJECT

  public:
    explicit ActionButton(QWidget* parent = nullptr);

    // The bar holding the button; it outlives the button, which is its subview. Null for
    // none.
    void setDelegate(ActionButtonDelegate* delegate) { delegate_ = delegate; }
    ActionButtonDelegate* delegate() const { return delegate_; }

  private:
    void highlightChanged();

    ActionButtonDelegate* delegate_ = nullptr;
    bool highlighted_ = false;
};
