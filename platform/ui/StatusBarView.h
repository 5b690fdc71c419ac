#pragma once

#include <QTimer>
#include <QWidget>

namespace ui {

// Status-bar styles, numbered as the screens set them.
enum class StatusBarStyle : int { Default = 0, LightContent = 1 };

// The strip at the top of the screen, where the screens expect the phone's status bar:
// empty but for the network activity indicator, which spins while it is on, dark
// (default style) or white (light content). It lies over the screens and takes no
// touches.
class StatusBarView : public QWidget {
    Q_OBJECT

  public:
    explicit StatusBarView(QWidget* parent);

    StatusBarStyle style() const { return style_; }
    void setStyle(StatusBarStyle style);
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StatusBarStyle style_ = StatusBarStyle::Default;
    bool networkActivity_ = false;
    int spinnerStep_ = 0;
    QTimer spinner_;
};

}  // namespace ui
