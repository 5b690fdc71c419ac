#pragma once

#include <QLabel>
#include <QPointer>
#include <string>
#include <utility>
#include <vector>

#include "DeviceScreen.h"
#include "View.h"
#include "ViewController.h"

// A screen that stands in for one whose own issue has not built it yet: it keeps every
// input its callers hand it (in the fields of the class that derives from it) and the
// order in which they arrived, and shows its name and those inputs, so that a person and
// a test can see where the application went. Each is replaced by the real screen.
class PlaceholderScreen : public ui::ViewController {
  public:
    // Every input in the order it arrived: "name=value".
    const std::vector<std::string>& inputs() const { return inputs_; }
    bool hasInput(const std::string& name) const {
        for (const std::string& line : inputs_) {
            if (line.rfind(name + "=", 0) == 0) return true;
        }
        return false;
    }

  protected:
    void record(const std::string& name, const std::string& value) {
        inputs_.push_back(name + "=" + value);
        refresh();
    }

    void loadView() override {
        const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
        QWidget* view = ui::make<QWidget>(nullptr);
        view->resize(size);
        ui::setBackgroundColor(view, QColor(0xf2, 0xf2, 0xf2));
        label_ = ui::makeNamed<QLabel>(view, "placeholderLabel",
                                       QRect(16, 80, size.width() - 32, size.height() - 160));
        label_->setWordWrap(true);
        // Inputs come from launch links: shown as plain text, never as markup.
        label_->setTextFormat(Qt::PlainText);
        label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        setView(view);
        refresh();
    }

    void viewWillLayoutSubviews() override {
        if (label_ && view())
            label_->setGeometry(16, 80, view()->width() - 32, view()->height() - 160);
    }

  private:
    void refresh() {
        if (!label_) return;
        std::string text = className();
        for (const std::string& line : inputs_) text += "\n" + line.substr(0, 120);
        label_->setText(QString::fromStdString(text));
    }

    std::vector<std::string> inputs_;
    QPointer<QLabel> label_;
};
