#include "Popup.h"

#include <utility>

#include "Animator.h"
#include "Application.h"
#include "NavigationController.h"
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
    wasTakenAway_ = false;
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

Speaker Speaker::screen(const std::shared_ptr<ViewController>& screen) {
    return Speaker(Kind::Screen, screen, {});
}

Speaker Speaker::screen(ViewController& screen) {
    return Speaker(Kind::Screen, screen.weak_from_this(), {});
}

Speaker Speaker::screenInFront() {
    Application& application = Application::shared();
    if (!application.hasWindow()) return window();
    // From the top of the chain down: a presented screen on its way out has left already,
    // and what it was presented over is what the person sees next.
    const auto chain = application.window().presentationChain();
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        auto screen = *at;
        while (const auto navigation = std::dynamic_pointer_cast<NavigationController>(screen)) {
            const auto top = navigation->topViewController();
            if (!top) break;
            screen = top;
        }
        if (!screen->hasLeftWindow()) return Speaker::screen(screen);
    }
    return window();
}

Speaker Speaker::request(std::string request) {
    return Speaker(Kind::Request, {}, std::move(request));
}

Speaker Speaker::window() {
    return Speaker(Kind::Window, {}, {});
}

void Popup::speaksFor(const Speaker& speaker) {
    speakerSet_ = true;
    speaker_ = speaker;
}

std::shared_ptr<ViewController> Popup::screen() const {
    return speaker_.kind_ == Speaker::Kind::Screen ? speaker_.screen_.lock() : nullptr;
}

std::optional<std::string> Popup::request() const {
    if (speaker_.kind_ != Speaker::Kind::Request) return std::nullopt;
    return speaker_.request_;
}

bool Popup::speaksForTheWindow() const {
    return speaker_.kind_ == Speaker::Kind::Window;
}

void Popup::whenTakenAway(std::function<void()> gone) {
    if (!gone) return;
    // Gone already, as it was raised (its screen had left): heard at once.
    if (wasTakenAway_) {
        gone();
        return;
    }
    takenAway_.push_back(std::move(gone));
}

void Popup::takenAway() {
    wasTakenAway_ = true;
    whenShown_.clear();
    leaveUnanswered();
    for (const auto& run : std::exchange(takenAway_, {})) run();
}

void Popup::settleSpeaker() {
    if (speakerSet_) return;
    speakerSet_ = true;
    const auto screen = delegateScreen();
    speaker_ = screen ? Speaker::screen(screen) : Speaker::screenInFront();
}

bool Popup::screenHasLeft() const {
    if (speaker_.kind_ != Speaker::Kind::Screen) return false;
    const auto screen = speaker_.screen_.lock();
    return !screen || screen->hasLeftWindow();
}

bool Popup::speaksOfAnotherRequest(const std::string& request) const {
    // An empty name is of no request: words about it are never true of a request's screen.
    return speaker_.kind_ == Speaker::Kind::Request &&
           (request.empty() || speaker_.request_.empty() || speaker_.request_ != request);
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
    takeAway(
        [&screen](const Popup& popup) {
            return popup.speaker_.kind_ == Speaker::Kind::Screen &&
                   popup.speaker_.screen_.lock().get() == &screen;
        },
        "Words of " + screen.className() + " go as it leaves the window.");
}

void PopupQueue::requestScreenComes(const std::shared_ptr<ViewController>& screen,
                                    const std::string& request) {
    requestScreenComes(screen, [request] { return request; });
}

void PopupQueue::requestScreenComes(const std::shared_ptr<ViewController>& screen,
                                    std::function<std::string()> request) {
    requestScreen_ = screen;
    request_ = std::move(request);
    const std::string now = request_ ? request_() : std::string();
    takeAway([&now](const Popup& popup) { return popup.speaksOfAnotherRequest(now); },
             "Words about another request go as a request's screen comes.");
}

bool PopupQueue::requestScreenShows() const {
    const auto screen = requestScreen_.lock();
    return screen && screen->isAppearingOrVisible();
}

bool PopupQueue::anotherRequestShows(const Popup& popup) const {
    return requestScreenShows() && popup.speaksOfAnotherRequest(request_ ? request_() : "");
}

void PopupQueue::takeAway(const std::function<bool(const Popup&)>& goes, const std::string& why) {
    std::vector<std::shared_ptr<Popup>> dropped;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (goes(**it)) {
            dropped.push_back(*it);
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    const auto shown = current_;
    const bool takeShown =
        shown && !shown->closing_ && !shown->answered() && shown->widget_ && goes(*shown);
    if (!dropped.empty() || takeShown) PlatformLog::write(why);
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
    const bool overAnotherRequest = anotherRequestShows(*current_);
    if (left || overAnotherRequest || (current_->due_ && !current_->due_())) {
        const auto dropped = std::exchange(current_, nullptr);
        dropped->whenShown_.clear();
        if (left || overAnotherRequest) {
            PlatformLog::write(left ? "Words of a screen that has left the window are not shown."
                                    : "Words about another request are not shown over its "
                                      "screen.");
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
    requestScreen_.reset();
    request_ = {};
}

}  // namespace ui
