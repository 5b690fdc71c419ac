#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

// Shakes a view sideways, as a "no" from the screen: a few swings of shrinking width
// around where the view stands, then the view is back in place and the completion runs.
// Runs on the layer's animator, so a test's virtual clock drives it.
class AFViewShaker {
  public:
    explicit AFViewShaker(QWidget* view) : view_(view) {}

    // Shakes for `duration` seconds; `completion` runs once the view is back in place
    // (also when the view is gone by then).
    void shakeWithDuration(double duration, std::function<void()> completion);

  private:
    QPointer<QWidget> view_;
};
