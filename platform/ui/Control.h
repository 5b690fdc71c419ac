#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

// Control events, as the screens' target/action pairs name them.
enum ControlEvent : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x00000fffu,
    ControlEventAllEditingEvents = 0x000f0000u,
};

// Target/action for a control: handlers registered for event masks, sent in registration
// order. A handler bound to a screen with bindTarget holds it weakly. Mixed into the
// layer's controls (buttons, text fields, key-input views).
class Control {
  public:
    using Handler = std::function<void(QWidget* sender)>;
    using ActionId = std::uint64_t;

    virtual ~Control() = default;

    ActionId addTarget(Handler handler, unsigned events);
    // `method` on `target`, held weakly: a gone target hears nothing.
    template <class Target, class Base, class Sender>
    ActionId addTarget(const std::shared_ptr<Target>& target, void (Base::*method)(Sender*),
                       unsigned events) {
        std::weak_ptr<Target> weak = target;
        return addTarget(
            [weak, method](QWidget* sender) {
                if (auto strong = weak.lock()) ((*strong).*method)(static_cast<Sender*>(sender));
            },
            events);
    }
    void removeTarget(ActionId id);
    void removeAllTargets();
    // Which events have at least one handler.
    unsigned allControlEvents() const;

    // Sends the handlers of every event in `events`.
    void sendActionsForControlEvents(unsigned events);

    // The control's widget.
    QWidget* controlWidget() const { return self_; }
    // The control a widget is, or null.
    static Control* of(QWidget* widget);

  protected:
    explicit Control(QWidget* self);

  private:
    struct Entry {
        ActionId id;
        unsigned events;
        Handler handler;
    };
    QWidget* self_;
    std::vector<Entry> entries_;
    ActionId lastId_ = 0;
};

}  // namespace ui
