#pragma once

#include <QPoint>
#include <QScrollArea>
#include <QSize>

namespace ui {

// A view that shows a part of larger content: subviews go into contentView(), whose size
// is the content size; the content offset says which part shows. Scrolls with the mouse
// wheel; draws no scroll bars, as a phone's screen shows none at rest.
class ScrollView : public QScrollArea {
    Q_OBJECT

  public:
    explicit ScrollView(QWidget* parent = nullptr);

    QWidget* contentView() const { return content_; }
    QSize contentSize() const { return content_->size(); }
    void setContentSize(const QSize& size);

    QPoint contentOffset() const;
    // Moves the content so that `offset` is at the top left; kept within the content.
    void setContentOffset(const QPoint& offset, bool animated = false);
    // Scrolls just enough to show `rect` (content coordinates).
    void scrollRectToVisible(const QRect& rect, bool animated = false);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

    // The visible part of the content, in content coordinates.
    QRect visibleContentRect() const;

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    QPoint clamped(const QPoint& offset) const;

    QWidget* content_;
    bool scrollEnabled_ = true;
};

}  // namespace ui
