#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

// Something drawn over the whole window that a person must answer: an alert, an action
// sheet, a prompt. One shows at a time; the next waits until the shown one is gone. The
// queue keeps a popup alive while it waits or shows.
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

  private:
    friend class PopupQueue;
    QPointer<QWidget> widget_;
    bool closing_ = false;
    std::vector<std::function<void()>> whenShown_;
    std::function<bool()> due_;
    std::function<void()> passed_;
};

class PopupQueue {
  public:
    static PopupQueue& shared();

    std::shared_ptr<Popup> current() const { return current_; }
    const std::deque<std::shared_ptr<Popup>>& waiting() const { return waiting_; }

    void resetForTesting();

  private:
    friend class Popup;
    void enqueue(std::shared_ptr<Popup> popup);
    void finished(Popup& popup);
    void remove(Popup& popup);
    void showNext();

    std::shared_ptr<Popup> current_;
    std::deque<std::shared_ptr<Popup>> waiting_;
};

}  // namespace ui
