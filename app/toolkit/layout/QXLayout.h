#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

// Stacks views from top to bottom inside a base view: the first at the top margin, each
// further one below the previous with a fixed gap, all at the side margin. A caller may
// open boxes (plain, framed or floating sub-views); the views added next go into the
// innermost open box until popBox closes it. Frames are computed once, when a view is
// added; nothing is laid out again later. Sizes are whole points; a frame value read into
// them is truncated toward zero.
//
// While a box is open every operation except setComponentGap, baseView, description and
// popBox acts on the innermost open box's layout. Main thread only.
class QXLayout {
  public:
    // Box styles.
    static constexpr int kBoxPlain = 0;     // a clear view
    static constexpr int kBoxFramed = 1;    // rounded, bordered, lightly filled
    static constexpr int kBoxFloating = 2;  // a QXFloatingBox

    // A layout over `view`, which must outlive it. With `dynamicSize` the view's height
    // follows what is added (boxes are made so; screens use the plain form).
    explicit QXLayout(QWidget* view, bool dynamicSize = false);
    ~QXLayout();
    QXLayout(const QXLayout&) = delete;
    QXLayout& operator=(const QXLayout&) = delete;

    // Stacks `view` keeping its size; only its origin is set. The base view takes it.
    void addView(QWidget* view);
    // Gives `view` the padded width and `height`, then stacks it.
    void addViewWithHeight(QWidget* view, double height);
    // Stacks `view` keeping its size, at `margin` as x, and as y when it is the first.
    void addViewWithCustomMargin(QWidget* view, std::int64_t margin);
    // Adds empty space; the next view still keeps the gap below it.
    void addSpacing(std::int64_t points);

    // Adds a box of `style`, the padded width and `height`, stacks it, and opens it for
    // the views that follow with this level's margins and gap. A dynamic box grows with
    // its contents. Returns the box (owned by its superview), or null for a style that is
    // none of the three: then nothing is added and no box is opened.
    QWidget* addBoxWithStyle(int style, std::int64_t height, bool dynamic = false);
    // A growing box that starts 0 high.
    QWidget* addDynamicBoxWithStyle(int style);
    // Closes the innermost open box; a growing one then adds its height to its parent.
    // False when no box is open.
    bool popBox();

    // The innermost base view's width less two side margins, its width and height.
    std::int64_t paddedWidth() const;
    std::int64_t width() const;
    std::int64_t height() const;
    // The height used so far, top margin included.
    std::int64_t usedHeight() const;

    std::int64_t topMargin() const;
    std::int64_t sideMargin() const;
    std::int64_t margin() const { return topMargin(); }
    std::int64_t componentGap() const;
    bool dynamicSize() const;
    // These set the innermost open box's value only; the outer levels keep theirs.
    void setTopMargin(std::int64_t points);
    void setSideMargin(std::int64_t points);
    void setMargin(std::int64_t points);
    // Sets the gap of this layout and of every open box below it; it stays after they close.
    void setComponentGap(std::int64_t points);

    // This layout's own base view (never the open box's).
    QWidget* baseView() const { return baseView_; }
    // This level's fields and the open box's, for logs.
    std::string description() const;

  private:
    QXLayout& innermost();
    const QXLayout& innermost() const;
    void stack(QWidget* view, std::int64_t x, std::int64_t firstY);
    void growBaseTo(std::int64_t height);

    std::int64_t topMargin_ = 0;
    std::int64_t sideMargin_ = 0;
    std::int64_t componentGap_ = 0;
    std::int64_t totalHeight_ = 0;
    const bool dynamicSize_;
    std::unique_ptr<QXLayout> subLayout_;
    QPointer<QWidget> baseView_;
};
