#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class ViewController;

// Whom words speak for, chosen where they are raised (Popup::speaksFor).
class Speaker {
  public:
    // Words of `screen`: they go with it when it leaves the window, and a screen that has left
    // it, or gone (none), says nothing.
    static Speaker screen(const std::shared_ptr<ViewController>& screen);
    // The same from a screen's own code.
    static Speaker screen(ViewController& screen);
    // Words of the screen a person sees now (the top of what is presented over the window's
    // root, a navigation standing for its top screen; one on its way out does not count);
    // the window's when it shows none.
    static Speaker screenInFront();
    // Words that outlive the screen that said them, about the request `request` names: they
    // stay over what comes until a screen of another request comes
    // (PopupQueue::requestScreenComes), and never show over one. An empty name names no
    // request that a screen could be of.
    static Speaker request(std::string request);
    // Words for the window, which stay over whatever comes: a deliberate choice, for words
    // true of no one screen and no request, made where they are raised with the reason.
    static Speaker window();

  private:
    friend class Popup;
    friend class PopupQueue;
    enum class Kind { Screen, Request, Window };
    Speaker(Kind kind, std::weak_ptr<ViewController> screen, std::string request)
        : kind_(kind), screen_(std::move(screen)), request_(std::move(request)) {}
    Kind kind_;
    std::weak_ptr<ViewController> screen_;
    std::string request_;
};

// Something drawn over the whole window that a person must answer: an alert, an action
// sheet, a prompt. One shows at a time; the next waits until the shown one is gone. The
// queue keeps a popup alive while it waits or shows.
//
// A popup speaks for a screen, a request or the window (Speaker). One that speaks for a
// screen belongs to it: when that screen leaves the window (its navigation or the window's
// root replaced, another screen presented over it), the popup goes too, shown or waiting,
// and nobody hears an answer; one whose screen has left the window, or gone, by its turn is
// dropped unshown. The screen raises it again when it comes back, if its reason still
// holds. Unless told otherwise, an alert or a sheet whose delegate is a screen speaks for
// that screen, and any other popup for the screen in front as it is raised.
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

    // Whom it speaks for instead of its delegate's screen (or the screen in front). Set
    // before the popup is shown.
    void speaksFor(const Speaker& speaker);
    // For words said on purpose just before the screen changes, which stay over what comes:
    // they speak for `screen`, the one that comes.
    void speaksFor(const std::shared_ptr<ViewController>& screen) {
        speaksFor(Speaker::screen(screen));
    }
    void speaksForWindow() { speaksFor(Speaker::window()); }
    void speaksOfRequest(std::string request) { speaksFor(Speaker::request(std::move(request))); }
    // The screen it speaks for; null for a request or the window, and once that screen is
    // gone.
    std::shared_ptr<ViewController> screen() const;
    // The request it speaks of, if it speaks of one.
    std::optional<std::string> request() const;
    // Whether it speaks for the window.
    bool speaksForTheWindow() const;
    // Runs `gone` if the popup goes unanswered with the screen it speaks for (or another
    // request's screen comes), shown or not: for what its words told, which nobody may have
    // read. At once when it has gone so already, as it was raised.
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
    // Whether it speaks of a request other than `request`.
    bool speaksOfAnotherRequest(const std::string& request) const;
    // It goes unanswered with its screen: told so, and those who asked to hear it are.
    void takenAway();

    QPointer<QWidget> widget_;
    bool closing_ = false;
    std::vector<std::function<void()>> whenShown_;
    std::function<bool()> due_;
    std::function<void()> passed_;
    // Whom it speaks for: its delegate's screen (or the screen in front) until told.
    bool speakerSet_ = false;
    Speaker speaker_ = Speaker::window();
    std::vector<std::function<void()>> takenAway_;
    bool wasTakenAway_ = false;
};

class PopupQueue {
  public:
    static PopupQueue& shared();

    std::shared_ptr<Popup> current() const { return current_; }
    const std::deque<std::shared_ptr<Popup>>& waiting() const { return waiting_; }

    void resetForTesting();

    // A screen of the request `request` names comes (an approval's form, the pad's picker
    // asking who answers it): the words that speak of another request go, shown or waiting,
    // unanswered, and none shows over it while it is on the window. An empty name is of no
    // request the words could be about. A screen that learns its request only once it shows
    // names it as it is asked (`request` is asked while the screen lives).
    void requestScreenComes(const std::shared_ptr<ViewController>& screen,
                            const std::string& request);
    void requestScreenComes(const std::shared_ptr<ViewController>& screen,
                            std::function<std::string()> request);
    // Whether the last request's screen that came is on the window now.
    bool requestScreenShows() const;

  private:
    friend class Popup;
    friend class ViewController;
    // `screen` is leaving the window: the popups that speak for it go with it.
    void screenLeaving(const ViewController& screen);
    // Takes away, unanswered, the popups `goes` picks: those waiting and the one shown.
    void takeAway(const std::function<bool(const Popup&)>& goes, const std::string& why);
    // Whether a screen of a request other than the one `popup` speaks of is on the window.
    bool anotherRequestShows(const Popup& popup) const;
    void enqueue(std::shared_ptr<Popup> popup);
    void finished(Popup& popup);
    void remove(Popup& popup);
    void showNext();

    std::shared_ptr<Popup> current_;
    std::deque<std::shared_ptr<Popup>> waiting_;
    // The last request's screen that came, and the request it is of.
    std::weak_ptr<ViewController> requestScreen_;
    std::function<std::string()> request_;
};

}  // namespace ui
