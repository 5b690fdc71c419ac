#pragma once

#include <QPointF>
#include <QSizeF>
#include <array>
#include <cstdint>

#include "View.h"

// The outline of the pad shell's content panel: a rectangle with a triangular arrow out
// of its top edge (portrait) or its left edge (landscape), in the panel's own
// coordinates. It keeps the arrow's place along its edge, so a change of orientation
// moves the same place to the other edge.
class QXiPadContainerLayer {
  public:
    static constexpr double kTopMargin = 20;
    static constexpr QSizeF kArrowSize{30, 20};

    // Interface orientations 0 to 2 give portrait (1), 3 and 4 landscape (4); others
    // change nothing.
    void setOrientation(std::int64_t orientation);
    // The arrow at `point` along its edge of a panel `size` large; a point below 0 or
    // beyond the panel's longer side is ignored.
    void setArrowPoint(double point, const QSizeF& size);
    // Rebuilds the outline for a panel of a new size.
    void setSize(const QSizeF& size);

    std::int64_t orientation() const { return orientation_; }
    double currentPoint() const { return currentPoint_; }
    const std::array<QPointF, 7>& clipPath() const { return clipPath_; }
    const std::array<QPointF, 5>& linePath() const { return linePath_; }
    double topMargin() const { return kTopMargin; }
    QSizeF arrowSize() const { return kArrowSize; }

    // The gradient panel inside the outline and the border along the arrow's edge.
    void drawInContext(QPainter& painter) const;

  private:
    void internalSetOrientation(std::int64_t orientation);

    std::array<QPointF, 7> clipPath_{};
    std::array<QPointF, 5> linePath_{};
    double currentPoint_ = 0;
    std::int64_t orientation_ = 0;
    QSizeF size_;
};

// The content area of the pad shell: a gradient panel whose arrow points at the selected
// menu tile. The screens shown in it are its subviews, clipped to it.
class QXiPadContainerView : public ui::View {
  public:
    explicit QXiPadContainerView(const QRect& frame);

    // `point` in the superview's coordinates: an x in portrait, a y in landscape.
    void setArrowPoint(double point);
    // An interface orientation (0 to 4); 0 leaves the view's own orientation as it was.
    void setOrientation(std::int64_t orientation);
    // 1 (portrait) or 4 (landscape).
    std::int64_t orientation() const { return orientation_; }
    double topMargin() const { return layer_.topMargin(); }
    QSizeF arrowSize() const { return layer_.arrowSize(); }
    const QXiPadContainerLayer& layer() const { return layer_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void draw(QPainter& painter, const QRect& dirty) override;

  private:
    std::int64_t orientation_ = 1;
    QXiPadContainerLayer layer_;
};
