/*
 * Lays out a cell's content and measures its row height from the content's vertical constraints. A
 * solver starts at the content's top and follows the constraints from edge to edge; layout takes
 * the subviews' tops and heights from it, measuring takes the content's bottom. Both build a fresh
 * solver, so changed constants count from the next pass. Widths have to be settled before solving,
 * because a wrapping label's height depends on its width.
 */
#include "QXTableViewCell.h"

#include <QLabel>
#include <map>
#include <optional>
#include <utility>

#include "QXDeviceInfo.h"
#include "TableView.h"

namespace {

using ui::LayoutAttribute;

// Height is not an edge: it is read separately, from constraints with a single item.
bool isVertical(LayoutAttribute attribute) {
    return attribute == LayoutAttribute::Top || attribute == LayoutAttribute::Bottom ||
           attribute == LayoutAttribute::CenterY;
}

// What a subview needs when nothing fixes its height: a wrapping label's height at its
// width, else its preferred height, else its present one.
double fittingHeight(const QWidget* view) {
    if (const auto* label = qobject_cast<const QLabel*>(view); label && label->wordWrap())
        return label->heightForWidth(label->width());
    const QSize hint = view->sizeHint();
    return hint.isValid() ? hint.height() : view->height();
}

// The vertical edges of the content's subviews, from the content's top (0) through its
// constraints: each one ties two edges with a constant, a height constraint ties an item's
// top and bottom; the rest take their fitting height.
class VerticalSolver {
  public:
    explicit VerticalSolver(QWidget* content) : content_(content) {
        // Heights are gathered before the edges are solved, since a bottom or centre is computed
        // from a top plus a height.
        const auto all = ui::constraints(content);
        for (const auto& c : all) {
            if (c->firstItem() && !c->secondItem() &&
                c->firstAttribute() == LayoutAttribute::Height)
                heights_[c->firstItem()] = c->constant();
        }
        for (QObject* object : content->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child) continue;
            // A height constraint may be held by the child itself instead of the content; read
            // second, it replaces one found above.
            for (const auto& c : ui::constraints(child)) {
                if (c->firstItem() == child && !c->secondItem() &&
                    c->firstAttribute() == LayoutAttribute::Height)
                    heights_[child] = c->constant();
            }
        }
        top_[content] = 0;
        bool changed = true;
        // Constraints may come in any order, so passes repeat until one places nothing. The loop
        // ends because setEdge reports a change only when it fills an empty place, and a filled
        // place is not overwritten.
        while (changed) {
            changed = false;
            for (const auto& c : all) {
                if (!c->firstItem() || !c->secondItem() || !isVertical(c->firstAttribute()) ||
                    !isVertical(c->secondAttribute()))
                    continue;
                const auto a = edge(c->firstItem(), c->firstAttribute());
                const auto b = edge(c->secondItem(), c->secondAttribute());
                // A constraint reads first = second + constant and is solved from whichever side
                // is known. Child top = content top + 10 puts the child at 10; with a height of 20
                // its bottom is 30, and content bottom = child bottom + 8 then gives 38. Written
                // the other way, child bottom = content bottom - 8, it gives 30 - (-8) = 38 too.
                if (a && !b)
                    changed |= setEdge(c->secondItem(), c->secondAttribute(), *a - c->constant());
                if (b && !a)
                    changed |= setEdge(c->firstItem(), c->firstAttribute(), *b + c->constant());
            }
        }
    }

    std::optional<double> top(QWidget* item) const {
        const auto found = top_.find(item);
        return found == top_.end() ? std::nullopt : std::optional<double>(found->second);
    }
    // The content's top is 0, so its bottom is also its height.
    std::optional<double> contentHeight() const {
        const auto found = contentBottom_;
        return found;
    }
    double height(QWidget* item) const {
        const auto found = heights_.find(item);
        return found != heights_.end() ? found->second : fittingHeight(item);
    }

  private:
    std::optional<double> edge(QWidget* item, LayoutAttribute attribute) const {
        if (item == content_ && attribute == LayoutAttribute::Bottom) return contentBottom_;
        const auto t = top(item);
        if (!t) return std::nullopt;
        // The content offers only its top and bottom, so a constraint to its centre places
        // nothing.
        if (item == content_) return attribute == LayoutAttribute::Top ? t : std::nullopt;
        switch (attribute) {
            case LayoutAttribute::Top:
                return *t;
            case LayoutAttribute::Bottom:
                return *t + height(item);
            case LayoutAttribute::CenterY:
                return *t + height(item) / 2;
            default:
                return std::nullopt;
        }
    }

    bool setEdge(QWidget* item, LayoutAttribute attribute, double value) {
        if (item == content_) {
            if (attribute != LayoutAttribute::Bottom || contentBottom_) return false;
            contentBottom_ = value;
            return true;
        }
        // The first constraint to place an item wins; a later one that disagrees is ignored.
        if (top(item)) return false;
        switch (attribute) {
            case LayoutAttribute::Top:
                top_[item] = value;
                return true;
            case LayoutAttribute::Bottom:
                top_[item] = value - height(item);
                return true;
            case LayoutAttribute::CenterY:
                top_[item] = value - height(item) / 2;
                return true;
            default:
                return false;
        }
    }

    QWidget* content_;
    std::map<QWidget*, double> heights_;
    std::map<QWidget*, double> top_;
    std::optional<double> contentBottom_;
};

}  // namespace

QXTableViewCell::QXTableViewCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

void QXTableViewCell::awakeFromNib() {
    ui::TableViewCell::awakeFromNib();
    // If either constraint is already set, the search is skipped for both.
    if (!topConstraint_ && !bottomConstraint_) findConstraints();
    // The hook comes after the search, so an override can already use the margin constraints that
    // were found.
    if (QXDeviceInfo::getDeviceType() == 1) {
        setupForIPhone4();
    } else {
        setup();
    }
    // Waking clears the mark, so setIsTemplate(true) has to follow awakeFromNib.
    isTemplate_ = false;
}

void QXTableViewCell::findConstraints() {
    for (const auto& constraint : ui::constraints(contentView())) {
        if (!topConstraint_ && isTopConstraint(*constraint)) topConstraint_ = constraint;
        if (!bottomConstraint_ && isBottomConstraint(*constraint)) bottomConstraint_ = constraint;
        if (topConstraint_ && bottomConstraint_) break;
    }
}

// The content view may stand on either side of a constraint, so both items are tested.
bool QXTableViewCell::isTopConstraint(const ui::LayoutConstraint& constraint) const {
    return firstItemMatchesTopConstraint(constraint) || secondItemMatchesTopConstraint(constraint);
}

bool QXTableViewCell::isBottomConstraint(const ui::LayoutConstraint& constraint) const {
    return firstItemMatchesBottomConstraint(constraint) ||
           secondItemMatchesBottomConstraint(constraint);
}

bool QXTableViewCell::firstItemMatchesTopConstraint(const ui::LayoutConstraint& c) const {
    return c.firstItem() == contentView() && c.firstAttribute() == LayoutAttribute::Top;
}

bool QXTableViewCell::firstItemMatchesBottomConstraint(const ui::LayoutConstraint& c) const {
    return c.firstItem() == contentView() && c.firstAttribute() == LayoutAttribute::Bottom;
}

bool QXTableViewCell::secondItemMatchesTopConstraint(const ui::LayoutConstraint& c) const {
    return c.secondItem() == contentView() && c.secondAttribute() == LayoutAttribute::Top;
}

bool QXTableViewCell::secondItemMatchesBottomConstraint(const ui::LayoutConstraint& c) const {
    return c.secondItem() == contentView() && c.secondAttribute() == LayoutAttribute::Bottom;
}

double QXTableViewCell::rowHeightInTableView(const ui::TableView& tableView) {
    // Measuring resizes the cell itself and lays it out first, so that wrapping labels are
    // measured at the width this layout leaves them. A fitting height of 43 gives a row of 44.
    setGeometry(0, 0, tableView.width(), height());
    setNeedsLayout();
    layoutIfNeeded();
    return contentFittingHeight() + 1.0;
}

double QXTableViewCell::contentFittingHeight() const {
    const VerticalSolver solver(contentView());
    return solver.contentHeight().value_or(contentView()->height());
}

void QXTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const VerticalSolver solver(contentView());
    for (QObject* object : contentView()->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child) continue;
        const auto top = solver.top(child);
        // A subview that no chain of constraints ties to the content's top keeps its frame.
        if (!top) continue;
        child->setGeometry(child->x(), static_cast<int>(*top), child->width(),
                           static_cast<int>(solver.height(child)));
    }
}
