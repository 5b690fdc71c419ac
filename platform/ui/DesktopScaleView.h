#pragma once

#include <QGraphicsView>

class QGraphicsProxyWidget;

namespace ui {

// A desktop window that draws a window of the device's screen smaller, for a desktop too
// small to show it whole: Qt draws every view, text and web page at the scale and maps
// the pointer, the keys and the focus back to the screen's views, which keep their sizes
// in points. It follows the screen's size as it turns, and gives the screen back to the
// caller when it goes.
class DesktopScaleView : public QGraphicsView {
  public:
    // Takes `screen`, a window not shown yet, and draws it at `scale`. `screen` must
    // outlive this view.
    DesktopScaleView(QWidget* screen, double scale);
    ~DesktopScaleView() override;

    double scale() const { return scale_; }
    QWidget* screen() const { return screen_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fitToScreen();

    QWidget* const screen_;
    const double scale_;
    QGraphicsProxyWidget* proxy_ = nullptr;
};

}  // namespace ui
