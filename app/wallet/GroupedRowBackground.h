#pragma once

#include <QColor>
#include <QWidget>

// The background of a row in the wallet's code-built tables that look grouped: the row's
// bounds inset by 5 points left and right, filled; the first row of the group rounds its
// top corners, the last its bottom ones (radius 8), and every row but the last draws a
// hairline (one device pixel) along its bottom in the table separator colour.
class GroupedRowBackground : public QWidget {
    Q_OBJECT

  public:
    GroupedRowBackground(QWidget* cell, const QColor& fill, bool first, bool last);

    bool isFirst() const { return first_; }
    bool isLast() const { return last_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const QColor fill_;
    const bool first_;
    const bool last_;
};

// Gives `cell` that background, clear around it.
void setGroupedRowBackground(QWidget* cell, const QColor& fill, int row, int rows);
