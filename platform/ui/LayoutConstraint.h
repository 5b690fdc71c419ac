#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace ui {

// Edges and sizes a constraint ties, numbered as the screens' layout attributes are.
enum class LayoutAttribute : int {
    NotAnAttribute = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    Leading = 5,
    Trailing = 6,
    Width = 7,
    Height = 8,
    CenterX = 9,
    CenterY = 10,
};

// One relation of a nib's or scene's layout: firstItem.firstAttribute equals
// secondItem.secondAttribute plus the constant (a size attribute without a second item
// equals the constant). Views keep the constraints their nib gives them, in order; a view
// that lays itself out reads them, and a new constant asks the view that holds the
// constraint for layout. The layer does not solve constraints itself.
class LayoutConstraint {
  public:
    LayoutConstraint(QWidget* firstItem, LayoutAttribute firstAttribute, QWidget* secondItem,
                     LayoutAttribute secondAttribute, double constant);
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    // A fixed size: `item`'s width or height equals `constant`.
    static std::shared_ptr<LayoutConstraint> size(QWidget* item, LayoutAttribute attribute,
                                                  double constant);
    // `first`'s `attribute` equals `second`'s same attribute plus `constant`.
    static std::shared_ptr<LayoutConstraint> pin(QWidget* first, LayoutAttribute attribute,
                                                 QWidget* second, double constant);

    // Null once the view is gone.
    QWidget* firstItem() const { return first_.data(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    QWidget* secondItem() const { return second_.data(); }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }

    double constant() const { return constant_; }
    void setConstant(double constant);

  private:
    friend void addConstraint(QWidget* view, std::shared_ptr<LayoutConstraint> constraint);

    QPointer<QWidget> first_;
    LayoutAttribute firstAttribute_;
    QPointer<QWidget> second_;
    LayoutAttribute secondAttribute_;
    double constant_;
    QPointer<QWidget> holder_;
};

// Adds `constraint` to the constraints `view` holds (the common ancestor of its items, or
// the item itself for a size).
void addConstraint(QWidget* view, std::shared_ptr<LayoutConstraint> constraint);
// The constraints `view` holds, in the order they were added.
std::vector<std::shared_ptr<LayoutConstraint>> constraints(const QWidget* view);

}  // namespace ui
