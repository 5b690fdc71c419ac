#include "LayoutConstraint.h"

#include <QVariant>
#include <utility>

#include "View.h"

namespace ui {

namespace {

// A view's constraints live on the view, released with it.
class ConstraintList : public QObject {
  public:
    explicit ConstraintList(QWidget* view) : QObject(view) {
        setObjectName(QStringLiteral("ui.constraints"));
    }
    std::vector<std::shared_ptr<LayoutConstraint>> list;
};

ConstraintList* listOf(const QWidget* view, bool create) {
    if (!view) return nullptr;
    auto* found = view->findChild<ConstraintList*>(QStringLiteral("ui.constraints"),
                                                   Qt::FindDirectChildrenOnly);
    if (!found && create) found = new ConstraintList(const_cast<QWidget*>(view));
    return found;
}

// The nearest view that lays itself out, from `view` up.
void askForLayout(QWidget* view) {
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (auto* own = qobject_cast<View*>(w)) {
            own->setNeedsLayout();
            return;
        }
    }
}

}  // namespace

LayoutConstraint::LayoutConstraint(QWidget* firstItem, LayoutAttribute firstAttribute,
                                   QWidget* secondItem, LayoutAttribute secondAttribute,
                                   double constant)
    : first_(firstItem),
      firstAttribute_(firstAttribute),
      second_(secondItem),
      secondAttribute_(secondAttribute),
      constant_(constant) {}

std::shared_ptr<LayoutConstraint> LayoutConstraint::size(QWidget* item, LayoutAttribute attribute,
                                                         double constant) {
    return std::make_shared<LayoutConstraint>(item, attribute, nullptr,
                                              LayoutAttribute::NotAnAttribute, constant);
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::pin(QWidget* first, LayoutAttribute attribute,
                                                        QWidget* second, double constant) {
    return std::make_shared<LayoutConstraint>(first, attribute, second, attribute, constant);
}

void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    askForLayout(holder_.data());
}

void addConstraint(QWidget* view, std::shared_ptr<LayoutConstraint> constraint) {
    if (!view || !constraint) return;
    constraint->holder_ = view;
    listOf(view, true)->list.push_back(std::move(constraint));
    askForLayout(view);
}

std::vector<std::shared_ptr<LayoutConstraint>> constraints(const QWidget* view) {
    const ConstraintList* list = listOf(view, false);
    return list ? list->list : std::vector<std::shared_ptr<LayoutConstraint>>{};
}

}  // namespace ui
