#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

class ViewController;

// Something drawn over the whole window that a person must answer: an alert, an action
// sheet, a prompt. One shows at a time; the next waits until the shown one is gone. The
// queue keeps a popup alive while it waits or shows.
//
// A popup speaks for a screen or for the window. One that speaks for a screen belongs to
// it: when that screen leaves the window (its navigation or the window's root replaced,
// another screen presented over it), the popup goes too, shown or waiting, and nobody hears
// an answer; one whose screen has left the window, or gone, by its turn is dropped unshown.
// The screen raises it again when it comes back, if its reason still holds. An alert or a
// sheet whose delegate is a screen speaks for that screen; any other popup for the window.
class Popup : public std::enable_shared_from_this<Popup> {
  public:
    virtual ~Popup() = default;

    // Whether it is the one on the window now.
    bool isVisible() const { return static_cast<bool>(widget_); }
    // Its widget while it shows (for tests), else null.
    QWidget* widget() const { return widget_; }

    // The desktop keyboard's answers while it shows: Enter presses the default button,
    // Escape the cancel button. False when it has no such button (a prompt has a default
    // and a cancel only when it names them: its buttons are reached with Tab).
    virtual bool pressDefaultButton() { return false; }
    virtual bool pressCancelButton() { return false; }

    // Runs `shown` once the popup is on the window: at once when it is now, else when those
    // before it are gone. Never when it is withdrawn, or the window goes, before it shows.
    void whenShown(std::function<void()> shown);

    // For words whose moment may pass while they wait behind others (the screen they belong
    // to has gone meanwhile): at its turn the popup shows only if `due` still holds, else it
    // is dropped unshown and `passed` runs. One that shows now is not affected.
    void showOnlyWhile(std::function<bool()> due, std::function<void()> passed = {});

    // For words said on purpose just before the screen changes, which stay over what comes:
    // they speak for `screen` (the one that comes; none: the window) instead of their
    // delegate. Set before the popup is shown.
    void speaksFor(const std::shared_ptr<ViewController>& screen);
    void speaksForWindow() { speaksFor(nullptr); }
    // The screen it speaks for; null for the window, and once that screen is gone.
    std::shared_ptr<ViewController> screen() const;
    // Runs `gone` if the popup goes unanswered with the screen it speaks for, shown or not:
    // for what its words told, which nobody may have read.
    void whenTakenAway(std::function<void()> gone);

  protected:
    // Shows the popup now, or once those before it are gone.
    void enqueue();
    // Takes the popup off the window (faded when `animated`), then runs `gone` and lets
    // the next one show.
    void close(bool animated, std::function<void()> gone);
    // Takes a popup that still waits out of the queue; it never shows.
    void withdraw();

    // Builds the popup's widget covering `layer` (the window's overlay layer).
    virtual QWidget* build(QWidget* layer) = 0;
    // The screen its delegate is, if any: the one it speaks for unless told otherwise.
    virtual std::shared_ptr<ViewController> delegateScreen() const { return nullptr; }
    // Its screen has left the window: it takes no answer any more.
    virtual void leaveUnanswered() {}
    // Whether a person's answer has been taken: it goes by itself then.
    virtual bool answered() const { return false; }

  private:
    friend class PopupQueue;
    // Settles whom it speaks for as it is queued.
    void settleSpeaker();
    // Whether the screen it speaks for has left the window, or gone.
    bool screenHasLeft() const;
    // It goes unanswered with its screen: told so, and those who asked to hear it are.
    void takenAway();

    QPointer<QWidget> widget_;
    bool closing_ = false;
    std::vector<std::function<void()>> whenShown_;
    std::function<bool()> due_;
    std::function<void()> passed_;
    // Whom it speaks for: its delegate's screen until told, then `screen_` or the window.
    bool speakerSet_ = false;
    bool forScreen_ = false;
    std::weak_ptr<ViewController> screen_;
    std::vector<std::function<void()>> takenAway_;
};

class PopupQueue {
  public:
    static PopupQueue& shared();

    std::shared_ptr<Popup> current() const { return current_; }
    const std::deque<std::shared_ptr<Popup>>& waiting() const { return waiting_; }

    void resetForTesting();

  private:
    friend class Popup;
    friend class ViewController;
    // `screen` is leaving the window: the popups that speak for it go with it.
    void screenLeaving(const ViewController& screen);
    void enqueue(std::shared_ptr<Popup> popup);
    void finished(Popup& popup);
    void remove(Popup& popup);
    void showNext();

    std::shared_ptr<Popup> current_;
    std::deque<std::shared_ptr<Popup>> waiting_;
};

}  // namespace ui
