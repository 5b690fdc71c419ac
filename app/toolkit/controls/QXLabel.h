#pragma once

#include <QLabel>

// A label that, when it may wrap over any number of lines, keeps its preferred wrapping
// width equal to its own width, so that its height follows its width.
class QXLabel : public QLabel {
    Q_OBJECT

  public:
    explicit QXLabel(QWidget* parent = nullptr);

    // 0: as many lines as the text needs (wrapping); 1: one line.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width) { preferredMaxLayoutWidth_ = width; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int numberOfLines_ = 1;
    double preferredMaxLayoutWidth_ = 0;
};
