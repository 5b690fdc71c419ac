#pragma once

#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "Image.h"
#include "ImageView.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "ViewController.h"

// The cell of a single message: icon, text and a border coloured by the message type
// (nibs "MessageViewCellLeft" and "MessageViewCellRight").
class MessageViewCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    MessageViewCell() = default;
    void declareOutlets(ui::Outlets& outlets) override;
    int heightForWidth(int width) const override;

    QPointer<ui::ImageView> icon;
    QPointer<QLabel> labelMessage;
    QPointer<QWidget> borderView;
};

// A one-row table that shows one message in a MessageViewCell; the left-hand cell for
// cell type 1, the right-hand one otherwise.
class MessageVC : public ui::ViewController,
                  public ui::TableViewDataSource,
                  public ui::TableViewDelegate {
  public:
    static constexpr const char* kCellLeft = "MessageViewCellLeft";
    static constexpr const char* kCellRight = "MessageViewCellRight";

    std::string className() const override { return "MessageVC"; }
    // Registers the two cell nibs; called once with the screens' nibs.
    static void registerNibs();

    void loadView() override;
    void viewDidLoad() override;
    void setupUI();

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;

    std::uint64_t cellType = 0;
    std::uint64_t messageType = 0;
    std::string message;
    ui::Image icon;

    ui::TableView* tableView() const { return tableView_; }

  private:
    QPointer<ui::TableView> tableView_;
};
