#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Popup.h"

namespace ui {

class AlertView;

// Told what became of an alert. Held weakly; every operation is optional.
class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    // A person pressed the button at `index`; the alert then goes away.
    virtual void alertButtonClicked(AlertView& alert, int index) {
        (void)alert;
        (void)index;
    }
    virtual void alertWillDismiss(AlertView& alert, int index) {
        (void)alert;
        (void)index;
    }
    virtual void alertDidDismiss(AlertView& alert, int index) {
        (void)alert;
        (void)index;
    }
};

// An alert drawn inside the window over a dimmed screen: title, message and buttons. It
// does not block; the delegate hears the answer. Button indices: the cancel button first
// (0) when there is one, then the other buttons in order. One alert or sheet shows at a
// time; a later one waits.
class AlertView : public Popup {
  public:
    AlertView(std::string title, std::string message,
              std::weak_ptr<AlertViewDelegate> delegate = {},
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
    static std::shared_ptr<AlertView> create(
        std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate = {},
        std::optional<std::string> cancelButtonTitle = std::nullopt,
        std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Adds a button after the others; returns its index.
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    // The title of the button at `index`; empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    // -1 when there is none.
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const;

    void show();
    // As a person's press: the delegate hears the click, then the alert goes away.
    void pressButtonAtIndex(int index);
    // Takes the alert away as if the button was pressed, without the click.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // The button Enter presses, drawn in bold: the first other button (the one that goes
    // on), else the cancel button, unless set. A question whose going on destroys
    // something makes its cancel button the default. -1 when the alert has no button.
    int defaultButtonIndex() const;
    // An index out of range is ignored. Set before show(): the buttons are drawn then.
    void setDefaultButtonIndex(int index);

    bool pressDefaultButton() override;
    bool pressCancelButton() override;

  protected:
    QWidget* build(QWidget* layer) override;
    std::shared_ptr<ViewController> delegateScreen() const override;
    void leaveUnanswered() override { answered_ = true; }
    bool answered() const override { return answered_; }

  private:
    void dismiss(int index, bool animated);

    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    std::optional<int> defaultIndex_;
    std::int64_t tag_ = 0;
    bool answered_ = false;
};

}  // namespace ui
