#pragma once

#include <QWidget>
#include <memory>

namespace ui {
class ViewController;
}

// Look-ups along the view tree.
class ViewExtra {
  public:
    // The nearest ancestor of `view` (the view itself not counted) that is a `T`; null at
    // the top of the tree. Enrolment screens find the cell that holds a field so.
    template <class T>
    static T* parentViewForClass(const QWidget* view) {
        for (QWidget* parent = view ? view->parentWidget() : nullptr; parent;
             parent = parent->parentWidget()) {
            if (auto* found = dynamic_cast<T*>(parent)) return found;
        }
        return nullptr;
    }

    // The screen whose view `view` is or lies in; null for a view no screen owns.
    static std::shared_ptr<ui::ViewController> parentViewController(const QWidget* view);
};
