#pragma once

#include <QTextEdit>

// A text view whose text starts exactly at its edges: no inset around the text and no
// padding before the lines, kept so after every layout pass.
class UITextViewFixed : public QTextEdit {
    Q_OBJECT

  public:
    explicit UITextViewFixed(QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setup();
};
