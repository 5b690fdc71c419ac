#include "Popup.h"

#include <utility>

#include "Animator.h"
#include "Application.h"
#include "PlatformLog.h"
#include "View.h"
#include "ViewController.h"
#include "Window.h"

namespace ui {

namespace {
constexpr double kFadeDuration = 0.2;
}

PopupQueue& PopupQueue::shared() {
    static PopupQueue queue;
    return queue;
}

void Popup::enqueue() {
    PopupQueue::shared().enqueue(shared_from_this());
}

void Popup::close(bool animated, std::function<void()> gone) {
    if (closing_ || !widget_) return;
    closing_ = true;
    QPointer<QWidget> widget = widget_;
    auto self = shared_from_this();
    Animator::shared().animate(
        {animated ? kFadeDuration : 0, 0, AnimationCurve::EaseInOut, "popup hide"},
        [&](AnimationChanges& changes) { changes.setAlpha(widget, 0); },
        [self, widget, gone = std::move(gone)](bool) {
            if (widget) removeFromSuperview(widget);
            self->widget_ = nullptr;
            self->closing_ = false;
            if (gone) gone();
            PopupQueue::shared().finished(*self);
        });
}

void Popup::whenShown(std::function<void()> shown) {
    if (!shown) return;
    if (widget_) {
        shown();
        return;
    }
    whenShown_.push_back(std::move(shown));
}

void Popup::showOnlyWhile(std::function<bool()> due, std::function<void()> passed) {
    due_ = std::move(due);
    passed_ = std::move(passed);
}

void Popup::speaksFor(const std::shared_ptr<ViewController>& screen) {
    speakerSet_ = true;
    screen_ = screen;
    forScreen_ = static_cast<bool>(screen);
}

std::shared_ptr<ViewController> Popup::screen() const {
    return forScreen_ ? screen_.lock() : nullptr;
}

void Popup::whenTakenAway(std::function<void()> gone) {
    if (gone) takenAway_.push_back(std::move(gone));
}

void Popup::takenAway() {
    whenShown_.clear();
    leaveUnanswered();
    for (const auto& run : std::exchange(takenAway_, {})) run();
}

void Popup::settleSpeaker() {
    if (speakerSet_) return;
    const auto screen = delegateScreen();
    screen_ = screen;
    forScreen_ = static_cast<bool>(screen);
}

bool Popup::screenHasLeft() const {
    if (!forScreen_) return false;
    const auto screen = screen_.lock();
    return !screen || screen->hasLeftWindow();
}

void Popup::withdraw() {
    PopupQueue::shared().remove(*this);
}

void PopupQueue::remove(Popup& popup) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->get() == &popup) {
            waiting_.erase(it);
            return;
        }
    }
}

void PopupQueue::enqueue(std::shared_ptr<Popup> popup) {
    if (!popup || popup == current_) return;
    popup->settleSpeaker();
    for (const auto& waiting : waiting_) {
        if (waiting == popup) return;
    }
    waiting_.push_back(std::move(popup));
    if (!current_) showNext();
}

void PopupQueue::screenLeaving(const ViewController& screen) {
    const auto speaksFor = [&screen](const std::shared_ptr<Popup>& popup) {
        return popup->forScreen_ && popup->screen_.lock().get() == &screen;
    };
    std::vector<std::shared_ptr<Popup>> dropped;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (speaksFor(*it)) {
            dropped.push_back(*it);
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    const auto shown = current_;
    const bool takeShown =
        shown && !shown->closing_ && !shown->answered() && shown->widget_ && speaksFor(shown);
    if (!dropped.empty() || takeShown)
        PlatformLog::write("Words of " + screen.className() + " go as it leaves the window.");
    // Last, as each may queue or close popups of its own.
    for (const auto& popup : dropped) {
        popup->takenAway();
        if (const auto passed = std::exchange(popup->passed_, {})) passed();
    }
    if (takeShown) {
        shown->close(false, {});
        shown->takenAway();
    }
}

void PopupQueue::finished(Popup& popup) {
    if (current_.get() != &popup) return;
    current_.reset();
    showNext();
}

void PopupQueue::showNext() {
    if (current_ || waiting_.empty()) return;
    current_ = waiting_.front();
    waiting_.pop_front();
    const bool left = current_->screenHasLeft();
    if (left || (current_->due_ && !current_->due_())) {
        const auto dropped = std::exchange(current_, nullptr);
        dropped->whenShown_.clear();
        if (left) {
            PlatformLog::write("Words of a screen that has left the window are not shown.");
            dropped->takenAway();
        }
        if (const auto passed = std::exchange(dropped->passed_, {})) passed();
        showNext();
        return;
    }
    Window& window = Application::shared().window();
    QWidget* layer = window.overlayLayer();
    QWidget* widget = current_->build(layer);
    if (!widget) {
        current_.reset();
        showNext();
        return;
    }
    widget->setGeometry(layer->rect());
    setAutoresizingMask(widget, FlexibleWidth | FlexibleHeight);
    addSubview(layer, widget);
    current_->widget_ = widget;
    setAlpha(widget, 0);
    Animator::shared().animate(
        {kFadeDuration, 0, AnimationCurve::EaseInOut, "popup show"},
        [widget](AnimationChanges& changes) { changes.setAlpha(widget, 1); });
    // Last: what runs may queue popups of its own, or close this one.
    const auto shown = current_;
    for (const auto& run : std::exchange(shown->whenShown_, {})) run();
}

void PopupQueue::resetForTesting() {
    current_.reset();
    waiting_.clear();
}

}  // namespace ui
