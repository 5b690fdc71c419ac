#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "Control.h"
#include "Image.h"
#include "ImageView.h"
#include "MainLoop.h"
#include "View.h"

class QXiPadMenuButton;

// Told when a person keeps a finger on a tile. Held weakly.
class QXiPadMenuButtonDelegate {
  public:
    virtual ~QXiPadMenuButtonDelegate() = default;
    virtual void longPressed(QXiPadMenuButton& button) { (void)button; }
};

// A tile of the pad's menus: an icon above a short white label, carrying the action it
// stands for and its place in its menu. Taps reach the targets registered for the touch
// events (the shell reacts on touch-down); a finger held for half a second is a long
// press, told once to the delegate when it is recognised, after which the lifting finger
// sends no touch-up.
class QXiPadMenuButton : public ui::View, public ui::Control {
  public:
    // How long a finger must rest on the tile before it is a long press.
    static constexpr double kLongPressSeconds = 0.5;

    QXiPadMenuButton(const QRect& frame, const std::string& text, const ui::Image& icon,
                     std::int64_t action, std::int64_t index);
    ~QXiPadMenuButton() override;

    // A tile as large as the image plus a 20-point label band.
    static QXiPadMenuButton* menuButtonWithText(const std::string& text,
                                                const std::string& imageFile, std::int64_t action,
                                                std::int64_t index);
    static QXiPadMenuButton* menuButtonWithText(const std::string& text, const ui::Image& image,
                                                std::int64_t action, std::int64_t index);

    std::int64_t action() const { return action_; }
    void setAction(std::int64_t action) { action_ = action; }
    std::int64_t index() const { return index_; }
    void setIndex(std::int64_t index) { index_ = index; }
    bool shouldResizeText() const { return shouldResizeText_; }
    void setShouldResizeText(bool resize) { shouldResizeText_ = resize; }
    // Enters only the font fitting; the label keeps the line count it was made with.
    std::int64_t numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(std::int64_t lines) { numberOfLines_ = lines; }
    // Takes effect at the next layout.
    std::int64_t labelHeight() const { return labelHeight_; }
    void setLabelHeight(std::int64_t height);
    // The size the label was made with; a later value does not change the label.
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }
    ui::ImageView* iconView() const { return iconView_; }
    QLabel* iconLabel() const { return iconLabel_; }
    std::string text() const;

    std::shared_ptr<QXiPadMenuButtonDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QXiPadMenuButtonDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // `font` at the largest whole size, from its own down to 11, at which `text` fits
    // `rect` in `lines` lines; unchanged when resizing is off or the font is 10 points or
    // less. A text that never fits gets the last size tried.
    QFont resizeFont(const QFont& font, const std::string& text, const QRect& rect,
                     std::int64_t lines) const;

  protected:
    void layoutSubviews() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void longPressRecognised();
    void cancelLongPress();

    std::int64_t action_ = 0;
    std::int64_t index_ = 0;
    bool shouldResizeText_ = false;
    std::int64_t numberOfLines_ = 2;
    std::int64_t labelHeight_ = 20;
    double fontSize_ = 13;
    QPointer<ui::ImageView> iconView_;
    QPointer<QLabel> iconLabel_;
    std::weak_ptr<QXiPadMenuButtonDelegate> delegate_;
    bool tracking_ = false;
    bool longPressed_ = false;
    MainLoop::TaskId longPressTask_ = 0;
    // Lets a long-press task that outlives the tile find out.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
