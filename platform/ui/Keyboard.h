#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>
#include <string>

#include "Responder.h"

struct Notification;

namespace ui {

// What a keyboard notification says: where the keyboard starts and ends, in window
// coordinates (points), and how it moves.
struct KeyboardInfo {
    QRect frameBegin;
    QRect frameEnd;
    double animationDuration = 0.25;
    int animationCurve = 7;

    // The info a keyboard notification carries; none for other notifications.
    static std::optional<KeyboardInfo> from(const Notification& notification);
};

// The keyboard: which view has it (the first responder), the on-screen pad at the bottom of
// the window (of the part of it a short desktop window shows, Window::keyboardBottom) that
// a person may click (digits for number pads), and the notifications the screens follow. Order, as
// on the phone: the view's did-begin-editing comes first, then the will-show notification
// (delivered on the main loop), and again for every new first responder while the keyboard is up;
// will-hide is posted when the last view gives the keyboard up and no other takes it in the same
// turn of the loop.
class Keyboard : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kWillShowNotification = "KeyboardWillShowNotification";
    static constexpr const char* kDidShowNotification = "KeyboardDidShowNotification";
    static constexpr const char* kWillHideNotification = "KeyboardWillHideNotification";
    static constexpr const char* kDidHideNotification = "KeyboardDidHideNotification";
    static constexpr double kAnimationDuration = 0.25;

    static Keyboard& shared();

    Responder* firstResponder() const { return current_; }
    // Makes `responder` the first responder when it and the present one agree.
    bool makeFirstResponder(Responder& responder);
    // Takes the keyboard from `responder` when it agrees or `force` is set. True when it
    // does not have the keyboard afterwards.
    bool resignFirstResponder(Responder& responder, bool force = false);
    // A responder going away: it no longer has the keyboard, and hears nothing more.
    void responderDestroyed(Responder& responder);
    // Ends editing of the first responder when it lies inside `view`.
    bool endEditing(QWidget* view, bool force = false);

    bool isVisible() const { return shown_; }
    // The keyboard's frame in window coordinates while it shows.
    QRect frame() const;

    // The window shows another part of the screen than when the keyboard came up (a
    // desktop window that got its frame, or was resized or turned): the keyboard moves
    // onto its new place and says so, as for a new first responder. Nothing while it is
    // down.
    void screenAreaChanged();

    // Keys of the on-screen pad, sent to the first responder.
    void typeKey(const std::string& text);
    void deleteKey();
    void returnKey();

    // The key click a self-drawn input view plays for an accepted key. A desktop keyboard
    // makes its own sound, so nothing is heard; the clicks are counted.
    void playInputClick() { ++inputClicks_; }
    int inputClicks() const { return inputClicks_; }

    void resetForTesting();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Keyboard();
    void showKeyboard();
    void hideKeyboard();
    void announceAgain(Responder& responder);
    // Announces will-show from `begin` to `end`, moves the pad there, then did-show.
    void slideUp(QWidget* layer, const QRect& begin, const QRect& end);
    void buildPad();
    QRect shownFrame() const;
    QRect hiddenFrame() const;
    void post(const char* name, const QRect& begin, const QRect& end);

    Responder* current_ = nullptr;
    QPointer<QWidget> currentWidget_;
    bool shown_ = false;
    bool hideScheduled_ = false;
    QPointer<QWidget> pad_;
    QPointer<QWidget> accessory_;
    KeyboardType padType_ = KeyboardType::Default;
    int inputClicks_ = 0;
};

}  // namespace ui
