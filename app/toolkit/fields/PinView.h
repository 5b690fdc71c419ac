#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KeyInputView.h"
#include "Nib.h"

class PinView;

// Told about a PIN view's input. Held weakly; every operation is optional.
class PinViewDelegate {
  public:
    virtual ~PinViewDelegate() = default;
    // The whole code after every change (a copy).
    virtual void enteredCode(PinView& view, const std::string& code) {
        (void)view;
        (void)code;
    }
    // A tap anywhere on the view; the owner brings up the keyboard.
    virtual void receivedSingleTap(PinView& view) { (void)view; }
};

// The PIN entry of the enrolment screens: a rounded, bordered box with a row of round
// cells, one per digit. A typed digit shows in its cell for 0.2 s, then every typed cell is
// a filled blue circle; an empty cell shows a short dark-blue bar. Takes the number pad.
// The code is a secret: handed out as a copy and wiped when cleared or dropped.
class PinView : public ui::KeyInputView, public ui::NibOwner {
    Q_OBJECT

  public:
    static constexpr double kRevealSeconds = 0.2;
    // The tag of the bar inside each cell.
    static constexpr std::int64_t kBarTag = 1;

    // A view without cells until its number of cells is given and it awakes.
    explicit PinView(QWidget* parent = nullptr);
    // The nib's builder: the cells follow at awakeFromNib.
    struct FromNib;
    explicit PinView(const FromNib&);
    ~PinView() override;

    // The nib "PinView": four cells 24 points wide in a 200 x 56 box. Registers the nib
    // when it is not yet. The caller takes the view.
    static PinView* loadFromNib();
    static void registerNib();

    void declareOutlets(ui::Outlets& outlets) override;
    // Builds the cells from the number of cells and their width the nib gave.
    void awakeFromNib() override;

    void setDelegate(std::weak_ptr<PinViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<PinViewDelegate> delegate() const { return delegate_.lock(); }

    // A copy of the code typed so far.
    std::string pin() const { return pinCode_; }
    // Empties the code, redraws and tells the delegate the empty code.
    void clear();

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    std::int64_t numberOfChar() const { return numberOfChar_; }
    void setNumberOfChar(std::int64_t count) { numberOfChar_ = count; }
    double pinViewWidth() const { return pinViewWidth_; }
    void setPinViewWidth(double width) { pinViewWidth_ = width; }
    // Kept for the owner; the view draws with its own colours.
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color) { borderColor_ = color; }
    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color) { fillColor_ = color; }
    QWidget* pinsContainerView() const { return pinsContainerView_.data(); }
    const std::vector<QLabel*>& pinLabels() const { return pinLabels_; }

    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool hasText() const override { return !pinCode_.empty(); }

    // Every cell blue without text, then the empty ones clear with their bar.
    void updatePinLabels();

  protected:
    // A tap reaches the delegate; the view does not take the keyboard by itself.
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void baseInit();
    QWidget* createLineView(QWidget* cell) const;
    void handleSingleTap();
    void tellDelegate();
    void describe();
    std::int64_t length() const;

    bool enabled_ = true;
    QPointer<QWidget> pinsContainerView_;
    std::int64_t numberOfChar_ = 0;
    double pinViewWidth_ = 0;
    QColor borderColor_;
    QColor fillColor_;
    std::weak_ptr<PinViewDelegate> delegate_;
    std::string pinCode_;
    std::vector<QLabel*> pinLabels_;
};
