#pragma once

#include <QLabel>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Button.h"
#include "Nib.h"
#include "SystemMessage.h"
#include "View.h"

class MessageView;

// Told when a banner's button is pressed. Held weakly; optional.
class MessageViewDelegate {
  public:
    virtual ~MessageViewDelegate() = default;
    static constexpr std::int64_t kCloseButton = 1;
    static constexpr std::int64_t kTryAgainButton = 2;
    virtual void didPressButtonWithId(MessageView& view, std::int64_t buttonId) {
        (void)view;
        (void)buttonId;
    }
};

// A system message as a banner: a border coloured by the message type, the text, and up
// to two buttons (close, try again) by the action type. The screens load it from the nibs
// "MessageViewLeft" (icon on the left) or "MessageViewRight"; initWithFrame builds the
// bare view and fills it from the nib "MessageView".
class MessageView : public ui::View, public ui::NibOwner {
    Q_OBJECT

  public:
    explicit MessageView(QWidget* parent = nullptr);

    // A view of `frame` filled with the content of the nib "MessageView".
    static MessageView* initWithFrame(const QRect& frame, QWidget* parent = nullptr);
    // The first object of the nib `name` ("MessageViewLeft", "MessageViewRight"), or null.
    static MessageView* fromNib(const std::string& name);
    // Registers the banner's nibs; called once with the screens' nibs.
    static void registerNibs();

    const std::optional<SystemMessage>& systemMessage() const { return systemMessage_; }
    // Stores the message and applies it at once.
    void setSystemMessage(std::optional<SystemMessage> message);

    // Slides the banner in from above to just below `guide` (the top layout guide), as wide
    // as its superview, or places it there at once when `animated` is false. `label` names
    // the animation.
    void slideIn(int guide, bool animated, const char* label);
    // Slides the banner up out of sight above `guide` and then takes it off its superview.
    // A banner that is on no view is left as it is.
    void slideOut(int guide, const char* label);
    std::shared_ptr<MessageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MessageViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // The buttons by the action type, the border's colour, the text; then the view keeps
    // its origin and width and takes the height of the text plus the button row plus 16.
    void updateUI();
    QColor getBorderColor() const;
    // The border colour of a message type: 1 yellow, 2 green, any other blue.
    static QColor borderColorForType(std::uint64_t messageType);
    // 1 hides the close button, 2 the try-again button; other ids nothing. A hidden button
    // comes back with the next updateUI when the action type shows it.
    void hideButtonWithId(std::int64_t buttonId);
    void didPressCloseButton();
    void didPressTryAgainButton();
    QSize sizeHint() const override;
    // "<base>, systemMessage: <message>".
    std::string description() const;

    void declareOutlets(ui::Outlets& outlets) override;

    QPointer<QLabel> labelMessage;
    QPointer<ui::Button> btClose;
    QPointer<ui::Button> btTryAgain;
    QPointer<QWidget> borderView;

  protected:
    void layoutSubviews() override;

  private:
    void xibSetup();
    void fitLabel();

    std::optional<SystemMessage> systemMessage_;
    std::weak_ptr<MessageViewDelegate> delegate_;
    bool updating_ = false;
};
