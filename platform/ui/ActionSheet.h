#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Popup.h"

class QWidget;

namespace ui {

class ActionSheet;

// Told what became of an action sheet. Held weakly; every operation is optional.
class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetButtonClicked(ActionSheet& sheet, int index) {
        (void)sheet;
        (void)index;
    }
    virtual void actionSheetWillDismiss(ActionSheet& sheet, int index) {
        (void)sheet;
        (void)index;
    }
    virtual void actionSheetDidDismiss(ActionSheet& sheet, int index) {
        (void)sheet;
        (void)index;
    }
};

// A sheet of choices rising from the bottom of the window. Button indices: the
// destructive button 0 when there is one, then the other buttons in order, the cancel
// button last. A tap beside the sheet counts as cancel. Waits its turn like an alert.
class ActionSheet : public Popup {
  public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});
    static std::shared_ptr<ActionSheet> create(
        std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
        std::optional<std::string> cancelButtonTitle = std::nullopt,
        std::optional<std::string> destructiveButtonTitle = std::nullopt,
        std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    int firstOtherButtonIndex() const;

    // Shows the sheet at the bottom of the window that holds `view` (the window in any case).
    void showInView(QWidget* view);
    void pressButtonAtIndex(int index);
    void dismissWithClickedButtonIndex(int index, bool animated);
    // A sheet offers choices without a default; Escape presses its cancel button.
    bool pressCancelButton() override;

  protected:
    QWidget* build(QWidget* layer) override;
    std::shared_ptr<ViewController> delegateScreen() const override;
    void leaveUnanswered() override { answered_ = true; }
    bool answered() const override { return answered_; }

  private:
    void dismiss(int index, bool animated);

    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    int firstOther_ = -1;
    std::int64_t tag_ = 0;
    bool answered_ = false;
};

}  // namespace ui
