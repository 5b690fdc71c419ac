#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "Switch.h"
#include "TableView.h"
#include "ViewController.h"

class HomeVC;
class QXSDazodozSecureManager;

// The identity user's menu under the home screen: the Touch ID switch (only where the
// device can use Touch ID) and three actions: forgotten PIN, change of PIN, change of
// mobile number. Each action makes the home screen check the identity again when it
// comes back.
class IdMenuVC : public ui::ViewController,
                 public ui::TableViewDataSource,
                 public ui::TableViewDelegate {
  public:
    enum Row : int { RowTouchId = 0, RowForgottenPin = 1, RowChangePin = 2, RowChangeMobile = 3 };
    static constexpr const char* kSectionHeaderNib = "SectionHeader";

    std::string className() const override { return "IdMenuVC"; }
    // Registers the nib "SectionHeader"; called once with the screens' nibs.
    static void registerNibs();

    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager_ = std::move(manager);
    }
    std::shared_ptr<HomeVC> homeVC() const { return homeVC_.lock(); }
    void setHomeVC(std::weak_ptr<HomeVC> home) { homeVC_ = std::move(home); }
    bool isTouchIdAvailable() const { return isTouchIdAvailable_; }

    void loadView() override;
    void viewDidLoad() override;
    void switchTouchIdValueChanged();
    void actionForSettings(int row);
    void gotoChangePin();
    void gotoSelfServiceView(std::uint64_t functionType);

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;
    std::optional<int> heightForHeaderInSection(ui::TableView& table, int section) override;
    QWidget* viewForHeaderInSection(ui::TableView& table, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

    ui::TableView* tableView() const { return tableView_; }
    QPointer<ui::Switch> switchTouchId;

  private:
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::weak_ptr<HomeVC> homeVC_;
    bool isTouchIdAvailable_ = false;
    QPointer<ui::TableView> tableView_;
    ui::OwnedView<QWidget> sectionHeaderViewSettings_;
};
