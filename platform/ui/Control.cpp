#include "Control.h"

#include <QVariant>
#include <algorithm>

namespace ui {

namespace {
constexpr const char* kControlProperty = "ui.control";
}

Control::Control(QWidget* self) : self_(self) {
    self->setProperty(kControlProperty,
                      QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
}

Control* Control::of(QWidget* widget) {
    if (!widget) return nullptr;
    const QVariant value = widget->property(kControlProperty);
    return value.isValid() ? reinterpret_cast<Control*>(value.value<quintptr>()) : nullptr;
}

Control::ActionId Control::addTarget(Handler handler, unsigned events) {
    entries_.push_back({++lastId_, events, std::move(handler)});
    return lastId_;
}

void Control::removeTarget(ActionId id) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [id](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

void Control::removeAllTargets() {
    entries_.clear();
}

unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (const auto& entry : entries_) all |= entry.events;
    return all;
}

void Control::sendActionsForControlEvents(unsigned events) {
    // A handler may add or remove handlers; it sees the list as it was.
    const auto entries = entries_;
    for (const auto& entry : entries) {
        if ((entry.events & events) && entry.handler) entry.handler(self_);
    }
}

}  // namespace ui
