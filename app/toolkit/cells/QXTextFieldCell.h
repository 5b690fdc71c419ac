#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "TableViewCell.h"
#include "TextField.h"

// A table row with a title and a number field on the right, on the light profile colour.
// The cell is its field's delegate: the field gives up the keyboard when editing ends.
class QXTextFieldCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    // A row laid out for a table 280 points wide.
    QXTextFieldCell(const std::string& reuseIdentifier, std::int64_t textFieldSize);
    QXTextFieldCell(const std::string& reuseIdentifier, std::int64_t tableSize,
                    std::int64_t textFieldSize);
    ~QXTextFieldCell() override;

    void setTitle(const std::string& title);
    // The field's text.
    std::string getText() const;

    ui::TextField* tField() const { return tField_; }
    QLabel* titleLabel() const { return titleLabel_; }
    std::int64_t tableSize() const { return tableSize_; }
    std::int64_t textFieldSize() const { return textFieldSize_; }

  protected:
    void layoutSubviews() override;

  private:
    class FieldDelegate;

    const std::int64_t tableSize_;
    const std::int64_t textFieldSize_;
    QPointer<ui::TextField> tField_;
    QPointer<QLabel> titleLabel_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
};
