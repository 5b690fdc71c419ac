#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "ActionButton.h"
#include "ImageView.h"
#include "Nib.h"
#include "View.h"

class ActivationActionView;

// Hears a tap on the bar's main button.
class ActivationActionViewDelegate {
  public:
    virtual ~ActivationActionViewDelegate() = default;
    virtual void actionButtonClicked(ActivationActionView& view) = 0;
};

// The bar at the bottom of the enrolment and login screens: the screen's main button with
// an optional icon, green while the step may go on and pale blue while the button is
// disabled or an input was rejected; it darkens while the button is held. The bar a screen
// places loads the nib "ActivationActionView"; the bar and the nib's root view refer to
// each other through view(), and the root shows the colour.
class ActivationActionView : public ui::View, public ActionButtonDelegate, public ui::NibOwner {
    Q_OBJECT

  public:
    enum State : std::int64_t { StateEnabled = 0, StateDisabled = 1, StateRejected = 2 };
    static constexpr double kAnimationSeconds = 0.15;

    // A bar made by code: loads its nib; the icon and the button start off until set.
    explicit ActivationActionView(QWidget* parent = nullptr);
    // The bar as a storyboard places it: loads its nib, shows the icon, is enabled, and
    // sets itself up. The caller takes it.
    static ActivationActionView* fromStoryboard();
    // A bar made by code with a delegate.
    static ActivationActionView* withDelegate(std::weak_ptr<ActivationActionViewDelegate> delegate);

    // The nib's root view. Registers the nib "ActivationActionView" when it is not yet.
    static void registerNib();
    struct NibRoot;
    explicit ActivationActionView(const NibRoot&);

    void declareOutlets(ui::Outlets& outlets) override;
    void awakeFromNib() override;

    void setDelegate(std::weak_ptr<ActivationActionViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ActivationActionViewDelegate> delegate() const { return delegate_.lock(); }

    ActionButton* actionButton() const { return actionButton_.data(); }
    ui::ImageView* actionIcon() const { return actionIcon_.data(); }
    QWidget* maskView() const { return maskView_.data(); }
    ActivationActionView* view() const { return view_.data(); }

    const std::string& title() const { return title_; }
    // Stores the title and shows it on the button.
    void setTitle(const std::string& title);
    const std::string& iconName() const { return iconName_; }
    void setIconName(const std::string& name) { iconName_ = name; }
    bool showsIcon() const { return showsIcon_; }
    void setShowsIcon(bool shows) { showsIcon_ = shows; }
    bool isEnabled() const { return isEnabled_; }
    // State 0 for yes, 1 for no.
    void setEnabled(bool enabled);
    std::int64_t state() const { return state_; }
    // The button is enabled only in state 0; the root turns green in state 0, pale blue in
    // states 1 and 2 and clear for anything else, over 0.15 s.
    void setState(std::int64_t state);

    void highlightStateChanged(ActionButton& button) override;

  private:
    void loadNib();
    void setup();
    void acitionButtonClicked();
    void describe();

    std::weak_ptr<ActivationActionViewDelegate> delegate_;
    QPointer<ActionButton> actionButton_;
    QPointer<ui::ImageView> actionIcon_;
    std::string title_;
    std::string iconName_;
    bool showsIcon_ = false;
    bool isEnabled_ = false;
    std::int64_t state_ = StateEnabled;
    QPointer<QWidget> maskView_;
    QPointer<ActivationActionView> view_;
};
