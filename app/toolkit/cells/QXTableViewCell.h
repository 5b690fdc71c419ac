#pragma once

#include <memory>

#include "LayoutConstraint.h"
#include "TableViewCell.h"

namespace ui {
class TableView;
}

// The base of the nib-loaded cells of the enrolment screens. It finds the content's top
// and bottom margin constraints (so that a screen can change the spacing between rows),
// gives subclasses a hook for the 3.5-inch phone, and measures the height a row needs from
// the content's vertical constraints. It lays the content out by those constraints: each
// constrained subview's top follows from the content's top, its height from a height
// constraint or its own fitting height.
class QXTableViewCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    using ConstraintPtr = std::shared_ptr<ui::LayoutConstraint>;

    explicit QXTableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});

    // An off-screen copy used only to measure.
    bool isTemplate() const { return isTemplate_; }
    void setIsTemplate(bool isTemplate) { isTemplate_ = isTemplate; }
    const ConstraintPtr& topConstraint() const { return topConstraint_; }
    void setTopConstraint(ConstraintPtr constraint) { topConstraint_ = std::move(constraint); }
    const ConstraintPtr& bottomConstraint() const { return bottomConstraint_; }
    void setBottomConstraint(ConstraintPtr constraint) {
        bottomConstraint_ = std::move(constraint);
    }

    // Finds the margin constraints unless the nib named one, then the device's set-up hook.
    void awakeFromNib() override;

    // The height the row needs in `tableView`: the content's fitting height at the table's
    // width, plus one point for the separator line.
    double rowHeightInTableView(const ui::TableView& tableView);
    // The content's fitting height at its present width, from its vertical constraints;
    // the present height when they do not reach its bottom.
    double contentFittingHeight() const;

    // The first top and the first bottom constraint of the content view, in order.
    void findConstraints();
    bool isTopConstraint(const ui::LayoutConstraint& constraint) const;
    bool isBottomConstraint(const ui::LayoutConstraint& constraint) const;
    bool firstItemMatchesTopConstraint(const ui::LayoutConstraint& constraint) const;
    bool firstItemMatchesBottomConstraint(const ui::LayoutConstraint& constraint) const;
    bool secondItemMatchesTopConstraint(const ui::LayoutConstraint& constraint) const;
    bool secondItemMatchesBottomConstraint(const ui::LayoutConstraint& constraint) const;

  protected:
    // Called on every device but the 3.5-inch phone; nothing here.
    virtual void setup() {}
    // Called on the 3.5-inch phone instead; nothing here.
    virtual void setupForIPhone4() {}

    void layoutSubviews() override;

  private:
    bool isTemplate_ = false;
    ConstraintPtr topConstraint_;
    ConstraintPtr bottomConstraint_;
};
