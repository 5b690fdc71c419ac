#include "QXViewController.h"

#include <algorithm>
#include <cmath>

#include "Animator.h"
#include "Application.h"
#include "Keyboard.h"
#include "QXUIUtil.h"
#include "ScrollView.h"
#include "View.h"
#include "Window.h"

namespace {

constexpr double kShrinkDuration = 0.2;
constexpr double kGrowDuration = 0.3;
constexpr double kMoveDuration = 0.25;
// The gap kept between a field's view and the keyboard.
constexpr double kKeyboardGap = 10;

QSize screenBounds() {
    ui::Application& application = ui::Application::shared();
    if (application.hasWindow()) return application.window().screenSize();
    return ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
}

void animateFrame(QWidget* view, const QRect& frame, double duration, ui::AnimationCurve curve,
                  const char* label) {
    ui::AnimationOptions options;
    options.duration = duration;
    options.curve = curve;
    options.label = label;
    ui::Animator::shared().animate(
        options, [view, frame](ui::AnimationChanges& changes) { changes.setFrame(view, frame); });
}

// How much of the screen's bottom the keyboard takes: from its top down, also the part of
// the screen under it that a short desktop window does not show (the keys stand on the
// bottom of the part shown). A pre-8 system reports it unrotated, so in landscape its width
// is the height.
double keyboardExtent(const QRect& frame) {
    if (QXUIUtil::isLandscape() && !QXUIUtil::isAfterIOS8()) return frame.width();
    return std::max(frame.height(), screenBounds().height() - frame.top());
}

}  // namespace

QXViewController::QXViewController() {
    textFields_.reserve(1);
    // Content never runs under the bars.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
}

QXViewController::~QXViewController() {
    stopObservingKeyboard();
}

void QXViewController::addTextField(ui::TextField* field, QWidget* nextView) {
    if (!field) return;
    if (const auto self = weak_from_this().lock()) {
        field->setDelegate(std::static_pointer_cast<QXViewController>(self));
    }
    textFields_.push_back(TextFieldContainer::containerWithTextField(field, nextView));
}

void QXViewController::resetTextFieldsContainer() {
    textFields_.clear();
}

std::optional<std::size_t> QXViewController::indexOfTextField(const ui::TextField* field) const {
    for (std::size_t i = 0; i < textFields_.size(); ++i) {
        if (field && textFields_[i].tf.data() == field) return i;
    }
    return std::nullopt;
}

std::optional<TextFieldContainer> QXViewController::findFirstResponder() const {
    for (const TextFieldContainer& container : textFields_) {
        if (container.tf && container.tf->isFirstResponder()) return container;
    }
    return std::nullopt;
}

QWidget* QXViewController::viewToAnimate() {
    return rootView_ ? rootView_.data() : view();
}

bool QXViewController::isScrollViewScreen() {
    return qobject_cast<ui::ScrollView*>(view()) != nullptr;
}

void QXViewController::viewWillAppear(bool animated) {
    QXBaseViewController::viewWillAppear(animated);
    stopObservingKeyboard();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    showObserver_ = center.addObserver(
        ui::Keyboard::kWillShowNotification, [weak](const Notification& notification) {
            if (auto self = weak.lock())
                static_cast<QXViewController&>(*self).keyboardWillShow(notification);
        });
    hideObserver_ = center.addObserver(
        ui::Keyboard::kWillHideNotification, [weak](const Notification& notification) {
            if (auto self = weak.lock())
                static_cast<QXViewController&>(*self).keyboardWillHide(notification);
        });
}

void QXViewController::viewWillDisappear(bool animated) {
    QXBaseViewController::viewWillDisappear(animated);
    stopObservingKeyboard();
}

void QXViewController::stopObservingKeyboard() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (showObserver_) center.removeObserver(showObserver_);
    if (hideObserver_) center.removeObserver(hideObserver_);
    showObserver_ = hideObserver_ = 0;
}

void QXViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                        double duration) {
    QXBaseViewController::willRotateToInterfaceOrientation(orientation, duration);
    if (controlsGlobalRotation_) QXUIUtil::startRotationToInterfaceOrientation(orientation);
}

void QXViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    QXBaseViewController::didRotateFromInterfaceOrientation(from);
    if (!controlsGlobalRotation_) return;
    QXUIUtil::endRotation();
    QXUIUtil::setGlobalInterfaceOrientation(interfaceOrientation());
}

void QXViewController::didBeginEditing(ui::TextField& field) {
    // Only a move to another field while the keyboard is up; the keyboard's arrival is
    // handled when it announces itself.
    if (keyboardHeight_ == 0) return;
    if (isScrollViewScreen()) {
        showEditingFieldInScrollView();
        return;
    }
    if (const auto index = indexOfTextField(&field))
        unobscureView(textFields_[*index].nextView, viewToAnimate());
}

bool QXViewController::shouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void QXViewController::keyboardWillShow(const Notification& notification) {
    const auto info = ui::KeyboardInfo::from(notification);
    if (info) keyboardHeight_ = keyboardExtent(info->frameEnd);

    if (isScrollViewScreen()) {
        if (!info) return;
        QWidget* scroll = view();
        QWidget* parent = scroll->parentWidget();
        const ui::Window* window = ui::Window::of(scroll);
        if (!parent || !window) return;
        // A short desktop window shows the keys on the bottom of the part shown and keeps the
        // window there: the screen under them is not seen either, and what the view keeps
        // there could be neither scrolled to nor shown with the focus.
        QRect keys = info->frameEnd;
        keys.setBottom(std::max(keys.bottom(), window->screenSize().height() - 1));
        // Where the parent will be: the pad's panel may still be sliding in with the form.
        const QRect keyboard =
            keys.translated(-ui::Animator::shared().mapToAtRest(parent, QPoint(0, 0), window));
        // Where the view will be: it may still be shrinking for the field before.
        const QRect frame = ui::Animator::shared().frameAtRest(scroll);
        const QRect covered = keyboard.intersected(frame);
        if (covered.isEmpty()) return;
        removedHeight_ += covered.height();
        QRect shrunk = frame;
        shrunk.setHeight(frame.height() - covered.height());
        ui::AnimationOptions options;
        options.duration = kShrinkDuration;
        options.curve = ui::AnimationCurve::EaseInOut;
        options.label = "keyboardWillShow";
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        ui::Animator::shared().animate(
            options,
            [scroll, shrunk](ui::AnimationChanges& changes) { changes.setFrame(scroll, shrunk); },
            [weak](bool) {
                if (auto self = weak.lock())
                    static_cast<QXViewController&>(*self).showEditingFieldInScrollView();
            });
        return;
    }
    if (const auto editing = findFirstResponder())
        unobscureView(editing->nextView, viewToAnimate());
}

void QXViewController::keyboardWillHide(const Notification& notification) {
    (void)notification;
    if (isScrollViewScreen()) {
        // Exactly what the keyboard took: giving back its whole height would let the view
        // grow on every cycle where it covered less.
        if (removedHeight_ == 0) return;
        QWidget* scroll = view();
        QRect grown = ui::Animator::shared().frameAtRest(scroll);
        grown.setHeight(grown.height() + removedHeight_);
        removedHeight_ = 0;
        animateFrame(scroll, grown, kGrowDuration, ui::AnimationCurve::EaseInOut,
                     "keyboardWillHide");
        return;
    }
    QXUIUtil::resetView(viewToAnimate(), deltaH_);
    keyboardHeight_ = 0;
    deltaH_ = 0;
}

void QXViewController::showEditingFieldInScrollView() {
    auto* scroll = qobject_cast<ui::ScrollView*>(view());
    const auto editing = findFirstResponder();
    if (!scroll || !editing || !editing->tf) return;
    QWidget* content = scroll->contentView();
    QRect wanted = ui::convertRect(editing->tf->rect(), editing->tf, content);
    if (QWidget* next = editing->nextView; next && ui::isDescendant(next, content))
        wanted = wanted.united(ui::convertRect(next->rect(), next, content));
    scroll->scrollRectToVisible(wanted, true);
}

void QXViewController::unobscureView(QWidget* view, QWidget* animated) {
    if (!view || !animated) return;
    // Frames where the views will be: the form may still be moving for the field before.
    const ui::Animator& animator = ui::Animator::shared();
    const QPoint origin = animator.mapToAtRest(view, QPoint(0, 0));
    const QSize screen = screenBounds();
    double y = origin.y();
    double screenHeight = screen.height();
    if (!QXUIUtil::isAfterIOS8()) {
        // Those systems do not turn the screen's bounds with the interface.
        if (QXUIUtil::isLandscape()) {
            y = QXUIUtil::isLandscapeReverse() ? screen.width() - origin.x() : origin.x();
            screenHeight = screen.width();
        } else if (QXUIUtil::isUpsideDown()) {
            y = screen.height() - origin.y();
        }
    }
    const double visibleBottom = screenHeight - keyboardHeight_;
    const double bottom = y + view->height() + kKeyboardGap;
    const double overlap = bottom > visibleBottom ? bottom - visibleBottom : 0;
    const double total = static_cast<double>(deltaH_) + overlap;
    if (total > 0) {
        if (overlap > 0) {
            const QRect moved = animator.frameAtRest(animated).translated(
                0, -static_cast<int>(std::trunc(overlap)));
            animateFrame(animated, moved, kMoveDuration, ui::AnimationCurve::EaseIn,
                         "unobscureView");
        }
        deltaH_ = static_cast<std::int64_t>(std::trunc(total));
    } else {
        QXUIUtil::resetView(animated, deltaH_);
        deltaH_ = 0;
    }
}
