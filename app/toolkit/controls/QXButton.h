#pragma once

#include "Button.h"

// The base of the styled buttons that nibs and storyboards place: two hooks the subclasses
// extend, each calling its superclass's version first. Both do nothing here.
class QXButton : public ui::Button {
    Q_OBJECT

  public:
    explicit QXButton(Type type = Type::Custom, QWidget* parent = nullptr)
        : ui::Button(type, parent) {}

    virtual void setupDefaults() {}
    virtual void updateLayerProperties() {}
};
