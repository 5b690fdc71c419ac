/*
 * Builds the action bar from a nib made in code and keeps two halves in step: the bar a screen
 * places, and the nib's root view inside it, which holds the button, icon and mask. Loading links
 * the two through view_, so setState on one half paints the other, and a tap handled by one half
 * goes to the delegate of the other. Presses travel separately, from the button to
 * highlightStateChanged, which fades the mask.
 */
#include "ActivationActionView.h"

#include "Animator.h"
#include "ImageView.h"
#include "LayoutConstraint.h"
#include "QXColors.h"
#include "QXTypography.h"
#include "ResourceNames.h"
#include "ScreenSizes.h"

namespace {

QColor colourOfState(std::int64_t state) {
    switch (state) {
        case ActivationActionView::StateEnabled:
            return QXColors::qxGreenColor();
        case ActivationActionView::StateDisabled:
        case ActivationActionView::StateRejected:
            return QXColors::lowBlueColor();
        default:
            return QColor();
    }
}

// Mixes each channel in a straight line. From no colour to an opaque target, progress 0.5 gives
// the target's own red, green and blue with alpha 127, so it fades in without passing through
// black.
QColor blend(const QColor& from, const QColor& to, double progress) {
    // No colour fades as its target colour made transparent.
    const QColor a = from.isValid() ? from : QColor(to.red(), to.green(), to.blue(), 0);
    const QColor b = to.isValid() ? to : QColor(a.red(), a.green(), a.blue(), 0);
    auto mix = [progress](int x, int y) { return static_cast<int>(x + (y - x) * progress); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

}  // namespace

struct ActivationActionView::NibRoot {};

ActivationActionView::ActivationActionView(QWidget* parent) : ui::View(parent) {
    loadNib();
}

// Must not call loadNib: the nib's factory makes its root through this constructor, so loading
// here would build roots without end.
ActivationActionView::ActivationActionView(const NibRoot&) : ui::View(nullptr) {
    // Decoded from the nib: shows its icon and is enabled.
    showsIcon_ = true;
    isEnabled_ = true;
}

ActivationActionView* ActivationActionView::fromStoryboard() {
    auto* bar = ui::make<ActivationActionView>(nullptr);
    // Both flags go in before awakeFromNib, since setup reads them to show the icon and choose the
    // first state.
    bar->showsIcon_ = true;
    bar->isEnabled_ = true;
    bar->awakeFromNib();
    return bar;
}

ActivationActionView* ActivationActionView::withDelegate(
    std::weak_ptr<ActivationActionViewDelegate> delegate) {
    auto* bar = ui::make<ActivationActionView>(nullptr);
    bar->setDelegate(std::move(delegate));
    return bar;
}

void ActivationActionView::registerNib() {
    ui::Nib::registerNib(names::nib::kActivationActionView, [] {
        auto* root = ui::make<ActivationActionView>(nullptr, NibRoot{});
        root->resize(375, 56);
        // Transparent until a press; highlightStateChanged then raises it to a quarter, which
        // darkens the bar.
        auto* mask = ui::makeNamed<QWidget>(root, "maskView", root->rect());
        ui::setBackgroundColor(mask, Qt::black);
        ui::setAlpha(mask, 0);
        ui::setAutoresizingMask(mask, ui::FlexibleWidth | ui::FlexibleHeight);
        auto* button = ui::makeNamed<ActionButton>(root, "actionButton", root->rect());
        button->setTitleColor(Qt::white);
        button->setTitleFont(QXTypography::qxButtonActive());
        // The screen's main button: Enter on the computer's keyboard presses it.
        button->setDefaultButton(true);
        ui::setAutoresizingMask(button, ui::FlexibleWidth | ui::FlexibleHeight);
        // Sits 24 points from the right edge (327 + 24 = 351 of 375) and centred in the height of
        // 56; the flexible left margin keeps that distance when the bar widens.
        auto* icon = ui::makeNamed<ui::ImageView>(root, "actionIcon", QRect(327, 16, 24, 24));
        icon->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
        ui::setAutoresizingMask(icon, ui::FlexibleLeftMargin);
        ui::addConstraint(root, ui::LayoutConstraint::size(root, ui::LayoutAttribute::Height, 56));
        return std::vector<QObject*>{root};
    });
}

void ActivationActionView::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("actionButton", actionButton_);
    outlets.outlet("actionIcon", actionIcon_);
    outlets.outlet("maskView", maskView_);
}

void ActivationActionView::loadNib() {
    if (!ui::Nib::exists(names::nib::kActivationActionView)) registerNib();
    for (QObject* object : ui::Nib::loadNibNamed(names::nib::kActivationActionView, this)) {
        auto* root = qobject_cast<ActivationActionView*>(object);
        if (!root) continue;
        // Each half keeps a QPointer to the other, which turns null if that half is destroyed. The
        // back link lets a tap in the root find the screen's delegate.
        view_ = root;
        root->view_ = this;
        setGeometry(root->geometry());
        ui::addSubview(this, root);
        ui::setAutoresizingMask(root, ui::FlexibleWidth | ui::FlexibleHeight);
        break;
    }
    // Clears the bar's own background so that the root's colour is the one seen.
    ui::setBackgroundColor(this, QColor());
}

void ActivationActionView::awakeFromNib() {
    if (actionButton_) actionButton_->setDelegate(this);
    setup();
}

void ActivationActionView::setup() {
    // An empty title or icon name leaves the view as the nib made it.
    if (actionButton_ && !title_.empty()) actionButton_->setTitle(title_);
    if (actionIcon_ && !iconName_.empty()) actionIcon_->setImage(ui::Image::named(iconName_));
    if (actionIcon_) ui::setHidden(actionIcon_, !showsIcon_);
    setState(isEnabled_ ? StateEnabled : StateDisabled);
    if (actionButton_) {
        actionButton_->addTarget([this](QWidget*) { acitionButtonClicked(); },
                                 ui::ControlEventTouchUpInside);
    }
    // Only the first height constraint is adapted to the screen; resize then makes the widget
    // match its constant at once.
    for (const auto& constraint : ui::constraints(this)) {
        if (constraint->firstAttribute() != ui::LayoutAttribute::Height) continue;
        ScreenSizes::setIPhone6AndHigher_Constant(*constraint, 56);
        ScreenSizes::setIPhone4_Constant(*constraint, 40);
        ScreenSizes::setIPhone5_Constant(*constraint, 48);
        resize(width(), static_cast<int>(constraint->constant()));
        break;
    }
}

void ActivationActionView::setTitle(const std::string& title) {
    title_ = title;
    if (actionButton_) actionButton_->setTitle(title);
    describe();
}

void ActivationActionView::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    setState(enabled ? StateEnabled : StateDisabled);
}

// With no counterpart yet, the state is still stored and the button still switched, but nothing is
// painted. isEnabled_ is left alone, so isEnabled() can stay true in StateRejected.
void ActivationActionView::setState(std::int64_t state) {
    state_ = state;
    if (actionButton_) actionButton_->setEnabled(state == StateEnabled);
    describe();
    QWidget* target = view_.data();
    if (!target) return;
    const QColor from = ui::backgroundColor(target);
    const QColor to = colourOfState(state);
    ui::AnimationOptions options;
    options.duration = kAnimationSeconds;
    options.label = "action bar colour";
    ui::Animator::shared().animate(options, [target, from, to](ui::AnimationChanges& changes) {
        changes.setProgress(target, "backgroundColor", [target, from, to](double progress) {
            // The last step sets the target itself, so a bar that turns clear ends with an invalid
            // colour, not a transparent one.
            ui::setBackgroundColor(target, progress >= 1.0 ? to : blend(from, to, progress));
        });
    });
}

void ActivationActionView::acitionButtonClicked() {
    // The screen is the delegate of the bar it placed; the nib's root reaches it through
    // its counterpart.
    ActivationActionView* placed = view_.data();
    if (!placed) return;
    // The locked pointer keeps the listener alive during the call; if the listener is gone, the
    // tap is dropped.
    if (auto listener = placed->delegate()) listener->actionButtonClicked(*placed);
}

void ActivationActionView::highlightStateChanged(ActionButton& button) {
    QWidget* mask = maskView_.data();
    if (!mask) return;
    const double alpha = button.isHighlighted() ? 0.25 : 0;
    ui::AnimationOptions options;
    options.duration = kAnimationSeconds;
    options.label = "action bar mask";
    ui::Animator::shared().animate(
        options, [mask, alpha](ui::AnimationChanges& changes) { changes.setAlpha(mask, alpha); });
}

void ActivationActionView::describe() {
    setAccessibleDescription(QStringLiteral("state %1").arg(state_));
}
