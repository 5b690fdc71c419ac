#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <string>

// Pieces that alerts, sheets and prompts are drawn with.
namespace ui {

// A button row: the title across the whole row, in `color`, bold for cancel, grey while
// pressed.
class PopupButton : public QAbstractButton {
    Q_OBJECT

  public:
    PopupButton(QWidget* parent, const QString& title, bool bold, QColor color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

// A hairline between rows; takes no touches.
class Hairline : public QWidget {
    Q_OBJECT

  public:
    explicit Hairline(QWidget* parent);
};

// A centred, wrapping label of the given pixel size.
QLabel* makePopupLabel(QWidget* parent, const std::string& text, int pixelSize, bool bold);

}  // namespace ui
