#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "NotificationCenter.h"
#include "QXBaseViewController.h"
#include "TextField.h"

// A text field of a form and the view that must stay fully visible above the keyboard
// while it is edited (the field itself, or the control below it).
struct TextFieldContainer {
    QPointer<ui::TextField> tf;
    QPointer<QWidget> nextView;

    static TextFieldContainer containerWithTextField(ui::TextField* field, QWidget* nextView) {
        return TextFieldContainer{field, nextView};
    }
};

// The base of form screens. It keeps the form's text fields in order, each with the view
// to keep visible, and while it is on screen follows the keyboard: a plain screen moves
// its view (or rootView) up just enough, field by field, and back in one step when the
// keyboard hides; a screen whose view is a scroll view shrinks it to the part the keyboard
// leaves free and gives back exactly what it took. When asked, it reports rotations to the
// toolkit's orientation bookkeeping.
class QXViewController : public QXBaseViewController, public ui::TextFieldDelegate {
  public:
    QXViewController();
    ~QXViewController() override;

    // Makes the screen the field's delegate and appends the pair. A field may be added
    // twice; look-ups find the first.
    void addTextField(ui::TextField* field, QWidget* nextView);
    // Forgets the pairs; the fields keep their delegate.
    void resetTextFieldsContainer();
    const std::vector<TextFieldContainer>& textFields() const { return textFields_; }
    // The position of the first pair holding this very field; none when it is not there.
    std::optional<std::size_t> indexOfTextField(const ui::TextField* field) const;
    // The first pair whose field has the keyboard; none when no field has it.
    std::optional<TextFieldContainer> findFirstResponder() const;

    // The view that moves for the keyboard: rootView when set, else the screen's view.
    QWidget* viewToAnimate();
    QWidget* rootView() const { return rootView_; }
    void setRootView(QWidget* view) { rootView_ = view; }
    const std::shared_ptr<ui::ViewController>& customNavigationController() const {
        return customNavigationController_;
    }
    void setCustomNavigationController(std::shared_ptr<ui::ViewController> controller) {
        customNavigationController_ = std::move(controller);
    }
    bool controlsGlobalRotation() const { return controlsGlobalRotation_; }
    void setControlsGlobalRotation(bool controls) { controlsGlobalRotation_ = controls; }

    // The keyboard's height last announced (0 while none shows) and how far the view is
    // moved up now.
    double keyboardHeight() const { return keyboardHeight_; }
    std::int64_t deltaH() const { return deltaH_; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                          double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    // Text field delegate: moving to another field while the keyboard shows keeps that
    // field's view clear; return gives the keyboard up.
    void didBeginEditing(ui::TextField& field) override;
    bool shouldReturn(ui::TextField& field) override;

    virtual void keyboardWillShow(const Notification& notification);
    virtual void keyboardWillHide(const Notification& notification);
    // Moves `animated` up so that `view` ends 10 points above the keyboard, adding to what
    // it is already moved; a view already clear of it moves `animated` back down.
    void unobscureView(QWidget* view, QWidget* animated);

  private:
    bool isScrollViewScreen();
    // A scrolled form, once it has given the keys room, scrolls the field with the keys and
    // the view after it into sight.
    void showEditingFieldInScrollView();
    void stopObservingKeyboard();

    std::vector<TextFieldContainer> textFields_;
    double keyboardHeight_ = 0;
    std::int64_t deltaH_ = 0;
    // What a scroll-view screen took from its height for the keyboard.
    int removedHeight_ = 0;
    bool controlsGlobalRotation_ = false;
    std::shared_ptr<ui::ViewController> customNavigationController_;
    QPointer<QWidget> rootView_;
    NotificationCenter::ObserverId showObserver_ = 0;
    NotificationCenter::ObserverId hideObserver_ = 0;
};
