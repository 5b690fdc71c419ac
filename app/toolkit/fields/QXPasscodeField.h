#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <memory>
#include <string>

#include "KeyInputView.h"

class QXPasscodeField;

// Told about a passcode field's input. Held weakly; every operation is optional.
class QXPasscodeFieldDelegate {
  public:
    virtual ~QXPasscodeFieldDelegate() = default;
    // Asked before `text` (already filtered) is appended; false drops it.
    virtual bool shouldInsertText(QXPasscodeField& field, const std::string& text) {
        (void)field;
        (void)text;
        return true;
    }
    // After an accepted insertion, with a copy of the whole text.
    virtual void didEnterText(QXPasscodeField& field, const std::string& text) {
        (void)field;
        (void)text;
    }
    // Asked before the last character is deleted; false keeps it.
    virtual bool shouldDeleteBackward(QXPasscodeField& field) {
        (void)field;
        return true;
    }
};

// The self-drawn PIN and code entry: one slot per position up to the maximum length, a
// short bar for an empty slot and a filled circle for a typed one. The character typed
// last shows in clear for 0.2 s before it turns into a circle. Takes the keyboard on a tap.
// The text is a secret: it is handed out as a copy and wiped when replaced or dropped.
class QXPasscodeField : public ui::KeyInputView {
    Q_OBJECT

  public:
    static constexpr double kRevealSeconds = 0.2;

    explicit QXPasscodeField(QWidget* parent = nullptr);
    ~QXPasscodeField() override;

    void setDelegate(std::weak_ptr<QXPasscodeFieldDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<QXPasscodeFieldDelegate> delegate() const { return delegate_.lock(); }

    // A copy of the text; the caller wipes it when done.
    std::string passcode() const { return passcode_; }
    // Replaces the text (none empties it), cut to the maximum length. Asks and tells no
    // delegate and sends no event.
    void setPasscode(const std::string& passcode);
    bool hasText() const override { return !passcode_.empty(); }

    void insertText(const std::string& text) override;
    void deleteBackward() override;

    std::uint64_t maximumLength() const { return maximumLength_; }
    void setMaximumLength(std::uint64_t length);
    double dotWidth() const { return dotWidth_; }
    void setDotWidth(double width) { dotWidth_ = width; }
    double lineHeight() const { return lineHeight_; }
    void setLineHeight(double height);
    double dotSpacing() const { return dotSpacing_; }
    void setDotSpacing(double spacing);
    QColor dotColor() const { return dotColor_; }
    void setDotColor(const QColor& color);
    // True while the character typed last shows in clear.
    bool shouldDisplayText() const { return shouldDisplayText_; }

    // The slots' width and height: L x W + (L - 1) x spacing by W.
    QSizeF contentSize() const;
    QSize sizeThatFits(const QSize& size) const override;
    QSize sizeHint() const override { return contentSize().toSize(); }

  protected:
    void draw(QPainter& painter, const QRect& dirty) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateProperties() { setNeedsDisplay(); }
    void describe();
    void scheduleHide();

    bool shouldDisplayText_ = false;
    std::weak_ptr<QXPasscodeFieldDelegate> delegate_;
    std::uint64_t maximumLength_ = 4;
    double dotWidth_ = 24.0;
    double lineHeight_ = 3.0;
    double dotSpacing_ = 16.0;
    QColor dotColor_ = Qt::black;
    std::string passcode_;
    QFont textFont_;
    QColor textColor_;
};
