#pragma once

#include <functional>
#include <memory>

namespace ui {

// Target/action in C++: an action holds its target weakly, so a control never keeps the
// screen that handles it alive, and a gone target silences the action.
template <class Sender>
using Action = std::function<void(Sender* sender)>;

template <class Target, class Sender, class Base>
Action<Sender> bindAction(const std::shared_ptr<Target>& target, void (Base::*method)(Sender*)) {
    std::weak_ptr<Target> weak = target;
    return [weak, method](Sender* sender) {
        if (auto strong = weak.lock()) ((*strong).*method)(sender);
    };
}

template <class Sender, class Target, class Base>
Action<Sender> bindAction(const std::shared_ptr<Target>& target, void (Base::*method)()) {
    std::weak_ptr<Target> weak = target;
    return [weak, method](Sender*) {
        if (auto strong = weak.lock()) ((*strong).*method)();
    };
}

}  // namespace ui
