/*
 * Runs one step of an enrolment: a table of cells named by cellIdentifiers, an action bar under it
 * and an optional progress line. Text is checked as it is typed, and valid values are kept in
 * members that attemptActivationWithPhone and sendActivation read and prepareForSegue copies to
 * the next step. Enrolment answers come back through activationStateUpdated, login and fingerprint
 * answers through requestCallBack. Keyboard observers and the enrolment listener are added as the
 * step appears and dropped as it disappears. Work that finishes later, such as delayed tasks and
 * the fingerprint prompt, holds the step weakly.
 */
#include "QXBaseActivationVC.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "ActivationInfoImageCell.h"
#include "ActivityIndicatorView.h"
#include "Animator.h"
#include "Application.h"
#include "BarButtonItem.h"
#include "BiometricPrompt.h"
#include "DeviceProfile.h"
#include "FileIO.h"
#include "FingerprintToken.h"
#include "HomeScreenAnimating.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Nib.h"
#include "PlainCells.h"
#include "QXAnalytic.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXPersonNummer.h"
#include "QXSDazodozSecureManager.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "Reachability.h"
#include "ResourceNames.h"
#include "SHSTextField.h"
#include "SandboxFolders.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "ViewControllerExtra.h"
#include "Window.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr int kProgressHeight = 10;
constexpr int kTransparentBarTop = 64;
constexpr double kKeyboardSeconds = 0.3;

// The smallest device type with its own spacing: 3.5-inch phone 1, 4-inch 2, larger 3.
double spacingForDeviceType(std::int32_t type) {
    if (type == 1) return 4;
    if (type == 2) return 10;
    if (type >= 3) return 20;
    // Zero and negative types get no spacing.
    return 0;
}

// The kind is told by reuse identifier and not by class, so a cell loaded by hand must be given
// its identifier before configureCell sees it.
bool isHeaderOrInfoImage(const ui::TableViewCell& cell) {
    const std::string& id = cell.reuseIdentifier();
    return id == names::nib::kActivationHeaderCell || id == names::nib::kActivationInfoImageCell;
}

// Works from what the constraint holds now. The base value has to be set first on each pass, or a
// reused cell would grow by delta every time it is configured.
void addToConstant(const std::shared_ptr<ui::LayoutConstraint>& constraint, double delta) {
    if (constraint) constraint->setConstant(constraint->constant() + delta);
}

void setConstant(const std::shared_ptr<ui::LayoutConstraint>& constraint, double value) {
    if (constraint) constraint->setConstant(value);
}

void setLabelColour(QLabel* label, const QColor& colour) {
    if (!label) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Counts UTF-16 units, as the text field does, and not the bytes of the UTF-8 string: "å" is two
// bytes but counts as 1.
std::size_t textLength(const std::string& text) {
    return static_cast<std::size_t>(QString::fromStdString(text).size());
}

}  // namespace

QXBaseActivationVC::QXBaseActivationVC() = default;

QXBaseActivationVC::~QXBaseActivationVC() {
    // A step destroyed without having disappeared still has its observers registered.
    stopObservingKeyboard();
}

// Fetched anew on each use, and treated by the callers as possibly null.
std::shared_ptr<QXSDazodozSecureManager> QXBaseActivationVC::manager() const {
    return SettingsManager::sharedSettings().secureManager();
}

void QXBaseActivationVC::setPhoneNumber(std::optional<std::string> number) {
    phoneNumber_ = std::move(number);
    VAZLogger::debug("number changed");
}

void QXBaseActivationVC::setPinCode(std::optional<std::string_view> pin) {
    // The old pin goes before the new one is built, so the view passed in must not point into this
    // step's own pinCode_.
    pinCode_.reset();
    if (pin) pinCode_.emplace(*pin);
}

void QXBaseActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseViewController::declareOutlets(outlets);
    outlets.outlet("tableView", tableView_);
    outlets.outlet("actionView", actionView_);
}

// --- Life cycle -----------------------------------------------------------------------

void QXBaseActivationVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setSecureManager(manager());
    if (tableView_) {
        tableView_->setDataSource(selfAs<ui::TableViewDataSource>());
        tableView_->setDelegate(selfAs<ui::TableViewDelegate>());
    }
    setupUI();
    // Comes last because it ends in reloadData, which needs the data source set above and the
    // spacing that setupUI works out.
    registerCells();
}

void QXBaseActivationVC::registerCells() {
    if (!tableView_) return;
    // The identifier doubles as the nib's name, so an entry of cellIdentifiers has to match both.
    for (const std::string& identifier : cellIdentifiers())
        tableView_->registerNib(identifier, identifier);
    tableView_->reloadData();
}

void QXBaseActivationVC::setupUI() {
    if (tableView_) {
        tableView_->setEstimatedRowHeight(44);
        tableView_->setRowHeight(ui::TableView::kAutomaticDimension);
        tableView_->setAllowsSelection(false);
        tableView_->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    }
    // configureCell gives half of this to each side of an ordinary cell: on type 2 two neighbours
    // stand 5 + 5 = 10 apart.
    cellSpacingHeight_ = spacingForDeviceType(QXDeviceInfo::getDeviceType());
    if (actionView_) {
        actionView_->setDelegate(selfAs<ActivationActionViewDelegate>());
        // The bar starts closed; shouldChangeCharacters opens it once checkTextFields accepts what
        // has been typed.
        actionView_->setState(ActivationActionView::StateDisabled);
    }
    if (showsProgressView()) buildProgressView();
}

void QXBaseActivationVC::buildProgressView() {
    auto* track = ui::makeNamed<QWidget>(view(), "progressTrack", QRect());
    QColor trackColour = QXColors::qxLightBlueColor();
    trackColour.setAlphaF(0.5);
    ui::setBackgroundColor(track, trackColour);
    progressTrack_ = track;
    auto* progress = ui::makeNamed<QXProgressView>(view(), "progressView", QRect());
    ui::setBackgroundColor(progress, QColor());
    progress->setLineWidth(2.0);
    progress->setLineColor(QXColors::qxLightBlueColor());
    progress->setProgress(progressValue(), false);
    progressView_ = progress;
    // Both widgets were made with empty frames, and this pass gives them their place.
    viewWillLayoutSubviews();
}

void QXBaseActivationVC::viewWillLayoutSubviews() {
    QXBaseViewController::viewWillLayoutSubviews();
    QWidget* root = view();
    const int width = root->width();
    int bottom = root->height();
    if (actionView_) {
        const int height = actionView_->height();
        // The bar stands actionViewBottom_ above the lower edge: in a view 667 high, a bar of 60
        // with the keyboard taking 216 goes to 667 - 60 - 216 = 391.
        const int y = root->height() - height - static_cast<int>(actionViewBottom_);
        ui::setFrame(actionView_, QRect(0, y, width, height));
        bottom = y;
        layoutAboveActionView(y, nullptr);
    }
    if (tableView_) {
        // The table keeps its top and gives up height only. The height is held at 0 when the bar
        // has risen above that top.
        const int top = tableView_->y();
        ui::setFrame(tableView_, QRect(0, top, width, std::max(0, bottom - top)));
    }
    if (progressTrack_) {
        // Under a transparent navigation bar the view starts at the top of the screen, so the line
        // is moved down to clear the bar.
        ui::setFrame(progressTrack_,
                     QRect(0, navBarTransparent() ? kTransparentBarTop : 0, width, 1));
        progressTrack_->raise();
    }
    if (progressView_) {
        ui::setFrame(progressView_, QRect(0, navBarTransparent() ? kTransparentBarTop : 0, width,
                                          kProgressHeight));
        progressView_->raise();
    }
}

void QXBaseActivationVC::setActionViewBottom(double bottom) {
    // Kept even when no view is loaded, so that the first layout pass finds it. With a view, the
    // animation below ends in the same frames that viewWillLayoutSubviews works out from this
    // value, and a layout pass afterwards moves nothing.
    actionViewBottom_ = bottom;
    if (!isViewLoaded()) return;
    ui::AnimationOptions options;
    options.duration = kKeyboardSeconds;
    options.label = "action bar follows the keyboard";
    // Copied, because another keyboard event may have changed the member by the time this
    // animation ends.
    const double keep = actionViewBottom_;
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    ui::Animator::shared().animate(
        options,
        [this](ui::AnimationChanges& changes) {
            QWidget* root = view();
            if (!actionView_) return;
            const int height = actionView_->height();
            const int y = root->height() - height - static_cast<int>(actionViewBottom_);
            changes.setFrame(actionView_, QRect(0, y, root->width(), height));
            layoutAboveActionView(y, &changes);
            if (tableView_) {
                const int top = tableView_->y();
                changes.setFrame(tableView_, QRect(0, top, root->width(), std::max(0, y - top)));
            }
        },
        [weak, keep](bool) {
            // Runs after the animation, when the step may be gone. A bar that went back to the
            // bottom needs no scroll, since the table has grown and not shrunk.
            auto self = std::static_pointer_cast<QXBaseActivationVC>(weak.lock());
            if (self && keep > 0) self->scrollToEditingRow(0.01);
        });
}

void QXBaseActivationVC::viewWillAppear(bool animated) {
    QXBaseViewController::viewWillAppear(animated);
    // A second appearance without a disappearance in between would overwrite the ids below and
    // leave the first pair of observers with nothing to remove them by.
    stopObservingKeyboard();
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    showObserver_ = NotificationCenter::defaultCenter().addObserver(
        ui::Keyboard::kWillShowNotification, [weak](const Notification& notification) {
            if (auto self = std::static_pointer_cast<QXBaseActivationVC>(weak.lock()))
                self->keyboardWillShow(notification);
        });
    hideObserver_ = NotificationCenter::defaultCenter().addObserver(
        ui::Keyboard::kWillHideNotification, [weak](const Notification& notification) {
            if (auto self = std::static_pointer_cast<QXBaseActivationVC>(weak.lock()))
                self->keyboardWillHide(notification);
        });
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    styleNavigationBar(animated);
}

void QXBaseActivationVC::styleNavigationBar(bool animated) {
    // This item is what a screen pushed on top of this one shows as its back button, so the empty
    // title takes the text away there and not here.
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>(""));
    auto navigation = navigationController();
    if (!navigation) return;
    ui::NavigationBar* bar = navigation->navigationBarView();
    if (!bar) return;
    // The bar's look first: whether the step's view runs under it follows from it.
    bar->setTranslucent(navBarTransparent());
    bar->setShadowImage(QImage());
    bar->setTitleTextAttributes(QXColors::qxBlueColor(), QXTypography::qxButtonActive());
    bar->setTintColor(QXColors::qxBlueColor());
    bar->setBarTintColor(Qt::white);
    for (const auto* items :
         {&navigationItem().leftBarButtonItems(), &navigationItem().rightBarButtonItems()}) {
        for (const auto& item : *items)
            item->setTitleTextAttributes(QXTypography::qxBody2(), QXColors::qxBlueColor());
    }
    navigation->setNavigationBarHidden(navBarHidden(), animated);
}

void QXBaseActivationVC::viewDidAppear(bool animated) {
    QXBaseViewController::viewDidAppear(animated);
    // From here on, a field that ends editing is checked again in shouldEndEditing.
    willDisappear_ = false;
    // Joined only when the step is fully on view: the step being left clears all listeners in its
    // viewWillDisappear, and one joined before that would be swept away with them.
    if (auto secure = manager()) secure->addActivationListener(selfAs<QXSActivationListener>());
    if (currentEditingField_) {
        // Gives the focus back to the field that had it before the step was covered. The post lets
        // this callback return first, and the QPointer turns null if the field is destroyed before
        // the task runs.
        QPointer<QWidget> field = currentEditingField_;
        MainLoop::main().post([field] {
            if (!field) return;
            if (auto* responder = dynamic_cast<ui::Responder*>(field.data()))
                responder->becomeFirstResponder();
        });
    }
}

void QXBaseActivationVC::viewWillDisappear(bool animated) {
    QXBaseViewController::viewWillDisappear(animated);
    // Must be set before endEditing below. That call makes the field end editing, and
    // shouldEndEditing skips its check while this is true, so a half-filled step is not marked
    // invalid as it is left.
    willDisappear_ = true;
    // A fingerprint prompt still waiting for an answer belongs to this step and ends with it.
    touchIdEvaluation_.withdraw();
    // Only the step on view hears enrolment states: every listener goes, not only this one.
    if (auto secure = manager()) {
        for (const auto& listener : secure->activationListeners())
            secure->removeActivationDelegate(listener);
    }
    setNetworkActivity(false);
    stopObservingKeyboard();
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
}

void QXBaseActivationVC::viewDidDisappear(bool animated) {
    QXBaseViewController::viewDidDisappear(animated);
    // The keyboard observers were removed in viewWillDisappear, so a keyboard that hides after
    // that is not heard; the bar is put back at the bottom here, without animation.
    actionViewBottom_ = 0;
    if (isViewLoaded()) viewWillLayoutSubviews();
}

void QXBaseActivationVC::stopObservingKeyboard() {
    // An id of 0 stands for "not observing", which makes a repeated call do nothing.
    if (showObserver_) NotificationCenter::defaultCenter().removeObserver(showObserver_);
    if (hideObserver_) NotificationCenter::defaultCenter().removeObserver(hideObserver_);
    showObserver_ = hideObserver_ = 0;
}

// --- Keyboard -------------------------------------------------------------------------

void QXBaseActivationVC::keyboardWillShow(const Notification& notification) {
    const auto info = ui::KeyboardInfo::from(notification);
    if (!info || !isViewLoaded()) return;
    // The screen's height as it stands now: a turned pad's keyboard is measured from the
    // bottom of the shorter screen.
    const double screenHeight = ui::DeviceScreen::current().size(interfaceOrientation()).height();
    // With the next line this comes to the screen height minus the keyboard's final top, the part
    // that will be covered. For a screen of 667 and a keyboard moving from 667 to 451: 667 - 667 =
    // 0, then 0 - (451 - 667) = 216. A keyboard that ends below the screen gives a negative
    // number, held at 0.
    double constant = screenHeight - info->frameBegin.y();
    constant -= info->frameEnd.y() - info->frameBegin.y();
    setActionViewBottom(std::max(0.0, constant));
}

void QXBaseActivationVC::keyboardWillHide(const Notification& notification) {
    const auto info = ui::KeyboardInfo::from(notification);
    if (!info || !isViewLoaded()) return;
    // Lowers the bar by the distance the keyboard travels: at 216, a move from 451 to 667 gives
    // 216 - 216 = 0. A hide that comes without a show before it would go below zero and is held at
    // 0.
    const double constant = actionViewBottom_ - (info->frameEnd.y() - info->frameBegin.y());
    setActionViewBottom(std::max(0.0, constant));
}

void QXBaseActivationVC::scrollToEditingRow(double delay) {
    if (!tableView_ || !currentEditingField_) return;
    // The field sits somewhere inside its cell, so the cell is found by going up through the
    // parents. The search ends at the first cell, even if the table has no path for it.
    for (QWidget* w = currentEditingField_; w; w = w->parentWidget()) {
        if (auto* cell = qobject_cast<ui::TableViewCell*>(w)) {
            if (auto path = tableView_->indexPathForCell(cell))
                scrollToIndexPathIfNeeded(*path, delay);
            return;
        }
    }
}

void QXBaseActivationVC::scrollToIndexPathIfNeeded(ui::IndexPath indexPath, double delay) {
    QPointer<ui::TableView> table = tableView_;
    // Asked now, because the task holds only the table and not the step. The rest is measured when
    // the task runs, so it goes by the layout of that moment.
    const int kept = rowsKeptWithEditingRow();
    MainLoop::main().postDelayed(
        std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(delay)),
        [table, indexPath, kept] {
            // During the delay the table may have been destroyed or have lost rows.
            if (!table || indexPath.row >= table->numberOfRowsInSection(indexPath.section)) return;
            QRect row = table->rectForRowAtIndexPath(indexPath);
            const int height = table->viewport()->height();
            // The rows that go with the field show with it, where there is room for all.
            const int last =
                std::min(indexPath.row + kept, table->numberOfRowsInSection(indexPath.section) - 1);
            const QRect with = row.united(table->rectForRowAtIndexPath({indexPath.section, last}));
            if (with.height() <= height) row = with;
            const QRect visible(0, table->contentOffset().y(), table->viewport()->width(), height);
            if (visible.contains(row)) return;
            // The row's bottom at the bottom of what shows; but the heading stays in view
            // as long as the field itself still shows under it, or a form with a long
            // heading loses its first line under the bar.
            int offset = row.bottom() + 1 - height;
            const auto* field =
                qobject_cast<ActivationTextFieldCell*>(table->cellForRowAtIndexPath(indexPath));
            const auto* header =
                qobject_cast<ActivationHeaderCell*>(table->cellForRowAtIndexPath({0, 0}));
            // Applies only to a text field below a heading in the first section. When either cell
            // is not to be had, the plain offset from the row's bottom stands.
            if (field && field->textField && header && header->titleLabel &&
                indexPath.section == 0 && indexPath.row > 0) {
                const int headingTop = table->rectForRowAtIndexPath({0, 0}).top() +
                                       header->titleLabel->mapTo(header, QPoint(0, 0)).y();
                const int fieldBottom = row.top() +
                                        field->textField->mapTo(field, QPoint(0, 0)).y() +
                                        field->textField->height();
                // An example with 300 visible, a row ending at 420, its field ending at 400 and
                // the heading at 20: the plain offset is 420 - 300 = 120, the heading cuts it to
                // 20, and the field raises it to 400 - 300 = 100, where its lower edge just shows.
                // The field wins over the heading when both cannot fit.
                offset = std::max(std::min(offset, headingTop), fieldBottom - height);
            }
            table->setContentOffset(QPoint(0, std::max(0, offset)), true);
        });
}

// --- Table ----------------------------------------------------------------------------

int QXBaseActivationVC::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(cellIdentifiers().size());
}

ui::TableViewCell* QXBaseActivationVC::cellForRowAtIndexPath(ui::TableView& table,
                                                             ui::IndexPath indexPath) {
    const auto identifiers = cellIdentifiers();
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= identifiers.size())
        return nullptr;
    ui::TableViewCell* cell = table.dequeueReusableCellWithIdentifier(
        identifiers[static_cast<std::size_t>(indexPath.row)]);
    if (!cell) return nullptr;
    configureCell(*cell, indexPath);
    if (auto* field = qobject_cast<ActivationTextFieldCell*>(cell)) {
        // Cells are reused and pass here many times, but each is entered once, or checkTextFields
        // would validate it twice. A cell has to have been through here before it takes part in
        // that check.
        const bool known = std::any_of(fieldCells_.begin(), fieldCells_.end(),
                                       [field](const auto& c) { return c == field; });
        if (!known) fieldCells_.push_back(field);
    }
    return cell;
}

std::optional<int> QXBaseActivationVC::heightForRowAtIndexPath(ui::TableView& table,
                                                               ui::IndexPath indexPath) {
    const auto identifiers = cellIdentifiers();
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= identifiers.size())
        return std::nullopt;
    const std::string& identifier = identifiers[static_cast<std::size_t>(indexPath.row)];
    // Only the first two parts are kept, so "10.3.1" is read as 10.3. The whole text would not
    // parse as a number, and the resulting 0 would choose the branch for old systems.
    const double version = QString::fromStdString(DeviceProfile::current().systemVersion)
                               .section('.', 0, 1)
                               .toDouble();
    if (version <= 9.0) {
        // Here a row is measured on a spare cell, loaded once for each identifier. templateCells_
        // merely points to it, while ownedTemplates_ keeps it alive, as it was loaded without an
        // owner.
        QPointer<QXTableViewCell> cell = templateCells_[identifier];
        if (!cell) {
            for (QObject* object : ui::Nib::loadNibNamed(identifier, nullptr)) {
                if (auto* loaded = qobject_cast<QXTableViewCell*>(object)) {
                    loaded->setIsTemplate(true);
                    // Spaced as the row it stands for, which its identifier tells.
                    loaded->setReuseIdentifier(identifier);
                    cell = loaded;
                    ownedTemplates_.emplace_back(loaded);
                    break;
                }
            }
            templateCells_[identifier] = cell;
        }
        if (!cell) return std::nullopt;
        // The texts and spacing decide the height, so the template is filled like the real row
        // before it is measured. It is not entered in fieldCells_ and so takes no part in
        // validation.
        configureCell(*cell, indexPath);
        return static_cast<int>(cell->rowHeightInTableView(table));
    }
    // The row measures itself from its constraints.
    if (auto* cell = qobject_cast<QXTableViewCell*>(table.cellForRowAtIndexPath(indexPath)))
        return static_cast<int>(cell->rowHeightInTableView(table));
    return std::nullopt;
}

void QXBaseActivationVC::configureCell(ui::TableViewCell& cell, ui::IndexPath) {
    auto* qxCell = qobject_cast<QXTableViewCell*>(&cell);
    const std::int32_t device = QXDeviceInfo::getDeviceType();
    if (qxCell) {
        const auto& top = qxCell->topConstraint();
        const auto& bottom = qxCell->bottomConstraint();
        if (isHeaderOrInfoImage(cell)) {
            setConstant(top, device == 1 ? 7 : 20);
            setConstant(bottom, device == 1 ? 15 : 20);
        } else {
            // Sets the constraints outright, which gives the additions below a fixed base however
            // often the cell is reused.
            setConstant(top, cellSpacingHeight_ / 2);
            setConstant(bottom, cellSpacingHeight_ / 2);
            const std::string& id = cell.reuseIdentifier();
            // On type 1 the base is 4 / 2 = 2, so a footer gets 2 + 8 = 10 above and 2 + 12 = 14
            // below. On type 2 it gets 5 + 5 = 10 above and keeps 5 below.
            if (id == names::nib::kActivationFooterCell) {
                if (device == 1) {
                    addToConstant(top, 8);
                    addToConstant(bottom, 12);
                } else if (device == 2) {
                    addToConstant(top, 5);
                }
            } else if (qobject_cast<TextViewTableViewCell*>(&cell) ||
                       id == names::nib::kRoundButtonCell) {
                // From type 3 up this makes 10 + 20 = 30 below. Type 2 also loses its space above,
                // as the value is set there and not added to.
                addToConstant(bottom, 20);
                if (device == 1) addToConstant(top, 6);
                if (device == 2) setConstant(top, 0);
            }
        }
    }

    if (auto* header = qobject_cast<ActivationHeaderCell*>(&cell)) {
        // Without a title the label keeps the text it has; a missing footer text, in contrast,
        // empties the footer label below.
        if (const auto title = headerTitle(); title && header->titleLabel)
            header->titleLabel->setText(QString::fromStdString(*title));
    } else if (auto* field = qobject_cast<ActivationTextFieldCell*>(&cell)) {
        if (field->textField) field->textField->setDelegate(selfAs<ui::TextFieldDelegate>());
        // Only an empty counter is filled in, so a cell configured again keeps the count that
        // shouldChangeCharacters wrote, such as "3 / 11".
        if (field->counterLabel && field->counterLabel->text().isEmpty())
            field->counterLabel->setText(
                QString("0 / %1").arg(static_cast<qulonglong>(field->maxFieldTextLength)));
    } else if (auto* footer = qobject_cast<ActivationFooterCell*>(&cell)) {
        if (footer->footerLabel) {
            footer->footerLabel->setText(QString::fromStdString(footerText().value_or("")));
            setLabelColour(footer->footerLabel, QXColors::qxDarkBlueColor());
            footer->footerLabel->setFont(QXTypography::qxBody1());
        }
    } else if (auto* info = qobject_cast<ActivationInfoImageCell*>(&cell)) {
        setLabelColour(info->titleLabel, QXColors::qxBlueColor());
        setLabelColour(info->boldLabel, QXColors::qxBlueColor());
    } else if (auto* round = qobject_cast<RoundButtonCell*>(&cell)) {
        if (round->button) {
            round->button->setTintColor(QXColors::qxBlueColor());
            round->button->setBorderColor(QXColors::lowBlueColor());
        }
    }
}

// --- Text fields ----------------------------------------------------------------------

ActivationTextFieldCell* QXBaseActivationVC::cellOfField(const QWidget* field) const {
    // The cells already handed out are tried first. Going up through the parents also finds the
    // cell of a field that has not been entered yet, and null means that the field lies outside
    // such a cell.
    for (const auto& cell : fieldCells_) {
        if (cell && cell->textField == field) return cell;
    }
    for (const QWidget* w = field; w; w = w->parentWidget()) {
        if (auto* cell = qobject_cast<ActivationTextFieldCell*>(const_cast<QWidget*>(w)))
            return cell;
    }
    return nullptr;
}

void QXBaseActivationVC::didBeginEditing(ui::TextField& field) {
    // Remembered for the scroll that follows the keyboard and for viewDidAppear, which gives the
    // field its focus back.
    currentEditingField_ = &field;
    if (auto* cell = cellOfField(&field)) {
        cell->setFieldState(ActivationFieldStateEditing);
        if (tableView_) {
            if (auto path = tableView_->indexPathForCell(cell))
                scrollToIndexPathIfNeeded(*path, 0.03);
        }
    }
}

bool QXBaseActivationVC::shouldEndEditing(ui::TextField&) {
    // Run for its effects, since the result is dropped: wrong fields are marked and valid values
    // stored. The person may leave the field either way.
    if (!willDisappear_) checkTextFields();
    return true;
}

bool QXBaseActivationVC::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                const std::string& replacement) {
    ActivationTextFieldCell* cell = cellOfField(&field);
    // Every path here returns false, because the edit is either applied below, already applied by
    // the formatting field, or refused. Returning true would have the caller apply it a second
    // time.
    if (!cell) return false;
    auto* formatted = qobject_cast<SHSTextField*>(&field);
    std::string candidate;
    if (formatted) {
        // The formatting field has applied the edit its own way.
        candidate = formatted->textWithoutPrefix();
    } else {
        QString text = field.text();
        // The range is held inside the text as it stands: location 9 in a text of 4 becomes 4 with
        // length 0, so the replacement is added at the end.
        const int location = std::clamp(range.location, 0, static_cast<int>(text.size()));
        const int length = std::clamp(range.length, 0, static_cast<int>(text.size()) - location);
        text.replace(location, length, QString::fromStdString(replacement));
        candidate = text.toStdString();
    }
    const std::size_t length = textLength(candidate);
    // In a plain field an edit over the limit is dropped whole and not cut to fit: with a limit of
    // 11, pasting 5 characters after 8 leaves the 8.
    if (length > cell->maxFieldTextLength) return false;
    if (!formatted) field.setTextValue(candidate);
    if (cell->counterLabel)
        cell->counterLabel->setText(QString("%1 / %2")
                                        .arg(static_cast<qulonglong>(length))
                                        .arg(static_cast<qulonglong>(cell->maxFieldTextLength)));
    // Comes before the check, which may then replace it with the invalid state for a field that is
    // filled but wrong.
    cell->setFieldState(ActivationFieldStateEditing);
    if (actionView_) actionView_->setEnabled(checkTextFields());
    return false;
}

bool QXBaseActivationVC::validateField(ActivationTextFieldCell& cell, std::int64_t rowType) {
    // A valid text is stored as well as approved. On a bad text the number kept for RowTypeSsn or
    // RowTypePhone stays at its last valid value, so its presence does not prove that the field is
    // right now. The short code is cleared instead, and attemptActivation relies on that to send
    // nothing.
    const std::string text = cell.fieldText();
    bool valid = false;
    switch (rowType) {
        case RowTypeSsn: {
            QXPersonNummer number(text);
            valid = number.isValid();
            if (valid) ssn_ = text;
            break;
        }
        case RowTypePhone:
            valid = QXInputValidation::validatePhoneNumber(text);
            if (valid) setPhoneNumber(text);
            break;
        case RowTypeShortCode:
            valid = QXInputValidation::validateShortActivationCode(text);
            activationShortCode_ = valid ? std::optional<std::string>(text) : std::nullopt;
            break;
        // Another row type is turned down without being marked, so a filled cell with such a tag
        // keeps checkTextFields at false.
        default:
            return false;
    }
    if (!valid) {
        cell.setFieldState(ActivationFieldStateInvalid);
        if (actionView_) actionView_->setState(ActivationActionView::StateRejected);
    }
    return valid;
}

bool QXBaseActivationVC::checkTextFields() {
    // The loop goes on after a failure, so that each wrong field is marked and each valid value
    // stored in one pass. A field not yet filled holds back the result but is not marked. With no
    // field cells the answer is true.
    bool all = true;
    for (const auto& cell : fieldCells_) {
        if (!cell) continue;
        if (!cell->isFilled()) {
            all = false;
            continue;
        }
        if (!validateField(*cell, cell->tag())) all = false;
    }
    return all;
}

// --- Enrolment requests ---------------------------------------------------------------

void QXBaseActivationVC::attemptActivationWithPhone() {
    // The number comes from this step's own field or was handed on by an earlier step. Unlike it,
    // a missing ssn_ does not stop the request and goes out as an empty string.
    if (!phoneNumber_) return;
    const std::int32_t sms = QXDeviceInfo::canSendSMS() ? 2 : 0;
    QXAnalytic::logEvent("ActivationStart");
    if (auto secure = manager())
        secure->activateWithPhoneNumber(*phoneNumber_, ssn_.value_or(""), sms,
                                        selfAs<QXSActivationListener>());
    setNetworkActivity(true);
    if (actionView_) actionView_->setEnabled(false);
}

void QXBaseActivationVC::attemptActivation() {
    if (actionView_) actionView_->setEnabled(false);
    // Without a valid code nothing is sent, so no answer would come to open the bar again or take
    // the busy view down; both are done here.
    if (!activationShortCode_) {
        if (actionView_) actionView_->setEnabled(true);
        hideBusyView();
        return;
    }
    // Gives each attempt of the person one automatic resend. sendActivation does not touch this
    // flag, as it also performs that resend and would otherwise allow another one after every
    // loss.
    activationLookedUp_ = false;
    if (pinCode_ && !pinCode_->empty()) QXAnalytic::logScreen("ActivationPin");
    sendActivation();
}

void QXBaseActivationVC::sendActivation() {
    if (!activationShortCode_) return;
    const std::int32_t sms = QXDeviceInfo::canSendSMS() ? 2 : 0;
    // An empty pin counts as none. Both sides of the choice below are existing objects, so the
    // reference binds to one of them and no further copy of the pin is made; noPin has to live
    // until the call is over.
    const SecretText noPin;
    const bool withPin = pinCode_ && !pinCode_->empty();
    const SecretText& pin = withPin ? *pinCode_ : noPin;
    auto secure = manager();
    if (!secure) return;
    // Raised before the call, so that an answer arriving during it already finds the flag set.
    activationOnItsWay_ = true;
    secure->continueActivationWithShortcode(*activationShortCode_, pin.text(), sms,
                                            selfAs<QXSActivationListener>());
}

// --- Enrolment states -----------------------------------------------------------------

void QXBaseActivationVC::activationStateUpdated(std::int64_t state) {
    // Any state ends the indicator first; the two "sent" states turn it on again below.
    setNetworkActivity(false);
    // Worked out before the flag is lowered below. No network while an activation is out means
    // that its answer was lost; without one it is an ordinary connection failure. The two "sent"
    // states only report progress, so they leave the flag up.
    const bool activationLost = state == QXSActivationStateNoNetwork && activationOnItsWay_;
    if (state != QXSActivationStateRequestSent && state != QXSActivationStateActivationSent)
        activationOnItsWay_ = false;
    if (activationLost) {
        // The exchange returns the old value and sets the flag in one go: the first loss reads
        // false and sends again, the second reads true and goes on to the alert.
        if (!std::exchange(activationLookedUp_, true)) {
            // The service may have taken the activation and lost its answer, which alone
            // carries the person's keys: "try again later" could then never come true. The
            // same activation sent again is the look-up: the service takes a code once, so
            // it either enrols now (it never saw the first) or refuses the spent code, and
            // either answer is told as it stands.
            setNetworkActivity(true);
            sendActivation();
            return;
        }
        activationLookedUp_ = false;
        QXUIUtil::showAlertWithTitle(std::nullopt, kActivationOutcomeUnknownText,
                                     ui::Speaker::screen(*this));
        // The next press sends the activation again, which finds out.
        if (actionView_) actionView_->setEnabled(checkTextFields());
        return;
    }
    switch (state) {
        case QXSActivationStateRequestSent:
        case QXSActivationStateActivationSent:
            setNetworkActivity(true);
            break;
        case QXSActivationStateShortCodeReceived:
            handleRequestCodeResponse();
            break;
        case QXSActivationStateServerError:
        case QXSActivationStateLocalError:
            handleActivationFailure();
            break;
        case QXSActivationStateNoNetwork: {
            auto reach = Reachability::reachabilityForConfiguredHost();
            // A route that would first need a connection to be brought up counts as not reachable.
            const bool reachable =
                reach && reach->currentReachabilityStatus() != Reachability::NotReachable &&
                !reach->connectionRequired();
            // With the host in reach a missing connection is not the explanation, so the manager's
            // own message is shown instead of the no-connection screen.
            if (reachable) {
                auto secure = manager();
                QXUIUtil::showAlertWithTitle(std::nullopt,
                                             secure ? secure->lastErrorMessage() : std::string(),
                                             ui::Speaker::screen(*this));
            } else {
                QXUIUtil::showServiceControllerWithIdentifier(
                    names::scene::kNoConnectionViewController);
            }
            // Nothing was sent: the same input may be sent again once the network is back.
            if (actionView_) actionView_->setEnabled(checkTextFields());
            break;
        }
        case QXSActivationStateActivated:
            handleActivationSuccess();
            break;
        default:
            break;
    }
}

void QXBaseActivationVC::handleActivationFailure() {
    auto secure = manager();
    showErrorAlert(secure ? secure->lastErrorMessage() : std::string());
}

void QXBaseActivationVC::showErrorAlert(const std::string& message, std::int64_t tag,
                                        std::weak_ptr<ui::AlertViewDelegate> delegate) {
    QXUIUtil::showAlertWithTitle("Aktiveringsfeil", message, tag, std::move(delegate),
                                 ui::Speaker::screen(*this));
    QXAnalytic::logEvent("ActivationFailure", {{"Merchant", std::to_string(merchantID_)}});
}

void QXBaseActivationVC::handleActivationSuccess() {
    setNetworkActivity(false);
    QXAnalytic::logEvent("ActivationSuccess");
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // A modal enrolment closes; an enrolment that added a user to a device replaces the
    // root with the home screen. One or the other, never both: the home screen replaces
    // the whole window, so closing the enrolment as well would dismiss over a root that
    // is already gone.
    if (multiUserMode_) {
        // Done before the home screen is loaded, so that it comes up with no current user.
        if (auto secure = manager()) secure->userManager()->setCurrentUser(nullptr);
        loadHomeScreen();
    } else if (ViewControllerExtra::isModal(*this)) {
        // An enrolment that is neither modal nor in multi-user mode is left on view by this
        // method.
        finishActivation();
    }
}

void QXBaseActivationVC::loadHomeScreen() {
    auto home =
        std::dynamic_pointer_cast<HomeScreenAnimating>(ui::Application::shared().delegate());
    // A delegate that does not implement HomeScreenAnimating leaves the window as it is.
    if (home) home->animateToHomeScreen(ui::Transition::FlipFromLeft);
}

void QXBaseActivationVC::finishActivation() {
    // The first login's reply and the end of the enrolment may both ask; one closing.
    if (finishing_) return;
    finishing_ = true;
    if (progressView_) progressView_->setProgress(1.0, true);
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    // The delay gives the progress line time to run to its end before the screen closes. The step
    // may be gone by then, hence the weak reference.
    MainLoop::main().postDelayed(std::chrono::seconds(1), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // This step closes first, and once that is done the presenting controller closes whatever
        // it still presents. A step with no presenter of its own is closed through its navigation
        // controller.
        if (auto presenting = self->presentingViewController()) {
            std::weak_ptr<ViewController> weakPresenting = presenting;
            self->dismissViewController(true, [weakPresenting] {
                if (auto p = weakPresenting.lock(); p && p->presentedViewController())
                    p->dismissViewController(true);
            });
        } else if (auto navigation = self->navigationController()) {
            navigation->dismissViewController(true);
        }
    });
}

// --- Touch ID -------------------------------------------------------------------------

void QXBaseActivationVC::attemptLoginWithTouchID() {
    auto prompt = ui::BiometricPrompt::shared();
    const auto availability = prompt->canEvaluatePolicy();
    // Without usable biometrics the reason is logged and no prompt is shown.
    if (!availability.canEvaluate) {
        const char* message = ui::BiometricPrompt::unavailableText(availability.errorCode);
        VAZLogger::info("msg= %s, error= %s", message, availability.errorText.c_str());
        return;
    }
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    const auto evaluation =
        prompt->evaluatePolicy("Logg inn med fingeravtrykk", [weak](bool success, int errorCode) {
            if (!success) {
                const char* reason = ui::BiometricPrompt::failureText(errorCode);
                VAZLogger::info("TouchID authentication failed: %s", reason);
                return;
            }
            auto self = std::static_pointer_cast<QXBaseActivationVC>(weak.lock());
            if (!self) return;
            auto secure = self->manager();
            if (!secure) return;
            // A stored token is enough to log in at once. Without one the pin is used to ask for a
            // token; requestCallBack stores that and then makes this same login request. With
            // neither token nor pin there is nothing to ask with, and the enrolment finishes.
            if (auto token = FingerprintToken::stored()) {
                self->setNetworkActivity(true);
                if (self->actionView_) self->actionView_->setEnabled(false);
                secure->createFingerPrintLoginRequestWithDelegate(
                    self->selfAs<QXSRequestDelegate>(), *token);
                return;
            }
            VAZLogger::info("FingerPrint token not found. Error: none");
            if (self->pinCode_) {
                secure->createActivateFingerPrintRequestWithDelegate(
                    self->selfAs<QXSRequestDelegate>(), self->pinCode_->text());
            } else {
                self->finishActivation();
            }
        });
    // Kept so that viewWillDisappear can withdraw the prompt.
    touchIdEvaluation_.keep(prompt, evaluation);
}

// --- Request replies ------------------------------------------------------------------

void QXBaseActivationVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    setNetworkActivity(false);
    // The reply is told by its type. A login reply goes on to the fingerprint set-up or closes the
    // enrolment; a fingerprint reply stores its token and logs in with it, which brings a login
    // reply back here. Other replies, null included, only end the indicator.
    if (std::dynamic_pointer_cast<VazaMid2AppLoginRespMsg>(reply)) {
        if (FingerprintToken::mayBeOffered()) {
            setupFingerprint();
        } else {
            finishActivation();
        }
    } else if (auto fingerprint =
                   std::dynamic_pointer_cast<VazaMid2ActivateFingerprintRespMsg>(reply)) {
        if (!fingerprint->fingerprintToken || fingerprint->fingerprintToken->empty()) {
            VAZLogger::error("Error: fingerprintToken is nil.");
            return;
        }
        FingerprintToken::store(*fingerprint->fingerprintToken);
        // Read back from the store and not taken from the reply, so the login is requested only if
        // a token is really there.
        if (auto token = FingerprintToken::stored()) {
            if (auto secure = manager())
                secure->createFingerPrintLoginRequestWithDelegate(selfAs<QXSRequestDelegate>(),
                                                                  *token);
        }
    }
}

void QXBaseActivationVC::requestFailed() {
    setNetworkActivity(false);
}

void QXBaseActivationVC::requestFinished() {
    setNetworkActivity(false);
}

// --- Segues ---------------------------------------------------------------------------

void QXBaseActivationVC::prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) {
    QXBaseViewController::prepareForSegue(segue, sender);
    auto destination = segue.destinationViewController();
    // A step wrapped in a navigation controller is unwrapped first. A destination of another class
    // gets nothing.
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination))
        destination = navigation->topViewController();
    auto next = std::dynamic_pointer_cast<QXBaseActivationVC>(destination);
    if (!next) return;
    next->setMultiUserMode(multiUserMode_);
    next->setActivationShortCode(activationShortCode_);
    next->setMerchantID(merchantID_);
    next->setSkinID(skinID_);
    // Set directly, which leaves out the log line that setPhoneNumber writes.
    next->phoneNumber_ = phoneNumber_;
    next->setSsn(ssn_);
    // The view is read during the call while this step still holds its pin, so the next step
    // builds its own from it.
    next->setPinCode(pinCode_ ? std::optional<std::string_view>(pinCode_->view()) : std::nullopt);
}

// --- Busy view and small helpers ------------------------------------------------------

void QXBaseActivationVC::showBusyView() {
    // Loaded from the nib on first use and kept for later calls; the first widget found is taken
    // and owned by busyView_.
    if (!busyView_) {
        for (QObject* object : ui::Nib::loadNibNamed(names::nib::kBusyView, this)) {
            if (auto* widget = qobject_cast<QWidget*>(object)) {
                busyView_.reset(widget);
                break;
            }
        }
    }
    if (!busyView_ || !isViewLoaded()) return;
    busyView_->setGeometry(view()->rect());
    ui::addSubview(view(), busyView_.get());
    // The field gives up the focus, so that typing does not go on under the busy view.
    if (auto* responder = dynamic_cast<ui::Responder*>(currentEditingField_.data()))
        responder->resignFirstResponder();
}

void QXBaseActivationVC::hideBusyView() {
    if (busyView_ && busyView_->parentWidget()) {
        // Hidden first, because a QWidget without a parent counts as a window of its own. Taking
        // the parent away leaves busyView_ as sole owner; otherwise Qt would delete the widget
        // along with the step's view.
        busyView_->hide();
        busyView_->setParent(nullptr);
    }
}

void QXBaseActivationVC::setNetworkActivity(bool visible) {
    // The application's indicator is switched even when no view is loaded; the one on the step
    // needs a view and is made on first use.
    ui::Application::shared().setNetworkActivityIndicatorVisible(visible);
    if (!visible) {
        if (waitingIndicator_) waitingIndicator_->stopAnimating();
        return;
    }
    if (!isViewLoaded()) return;
    if (!waitingIndicator_) {
        waitingIndicator_ =
            ui::make<ui::ActivityIndicatorView>(view(), ui::ActivityIndicatorView::Style::Gray);
        waitingIndicator_->setObjectName(QStringLiteral("waitingIndicator"));
        waitingIndicator_->setHidesWhenStopped(true);
    }
    // Centred above the action bar, which stays above the keyboard, where the person looks
    // after pressing it; in the middle of a screen without one.
    constexpr int kSide = 37;
    QWidget* const screen = view();
    const int bar = actionView_ && actionView_->isVisible()
                        ? ui::convertRect(actionView_->rect(), actionView_, screen).top()
                        : screen->height() / 2 + kSide;
    // With a width of 375 and a bar at 391 this gives x = (375 - 37) / 2 = 169 and y = 391 - 37 -
    // 12 = 342, a gap of 12 above the bar. Without a bar on a height of 667, bar is 333 + 37 = 370
    // and y is 321.
    waitingIndicator_->setGeometry((screen->width() - kSide) / 2, std::max(0, bar - kSide - 12),
                                   kSide, kSide);
    waitingIndicator_->raise();
    waitingIndicator_->startAnimating();
}

void QXBaseActivationVC::persistMerchantId(std::int64_t merchantId, std::int64_t skinId) {
    // The order matters: loadMerchantId reads part 0 and loadSkinId part 1, so 12 and 3 are
    // written as "12;3".
    const std::string text = std::to_string(merchantId) + ";" + std::to_string(skinId);
    FileIO::writeFile(SandboxFolders::documents() / kSkinIdFile, Bytes(text.begin(), text.end()),
                      FileIO::WriteMode::InPlace);
}

namespace {
std::int64_t skinFilePart(int index) {
    const auto data =
        FileIO::readFile(SandboxFolders::documents() / QXBaseActivationVC::kSkinIdFile);
    // A missing file reads as 0, and so does a part that is not there.
    if (!data) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data->data()),
                                           static_cast<qsizetype>(data->size()));
    // Read as a number from the part's start, as the file has always been read: blanks
    // skipped, the digits ending at the first other character, 0 without digits, and
    // held to the 32-bit range.
    const QString part = text.section(';', index, index).trimmed();
    qsizetype i = 0;
    bool negative = false;
    // One sign at most is taken: "-12" goes on with 12 and negative set, while "+-5" stops at the
    // second sign and gives 0.
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) negative = part[i++] == u'-';
    std::int64_t value = 0;
    // The value is capped at 2147483648, one above the largest 32-bit number, on every digit.
    // However many digits follow, value * 10 + 9 then stays far inside 64 bits, and the smallest
    // 32-bit number can still be reached: "-2147483648" is returned as it stands, while
    // "9999999999" comes out as 2147483647.
    for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (part[i].unicode() - u'0'),
                                       std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
    }
    if (negative) return std::max<std::int64_t>(-value, std::numeric_limits<std::int32_t>::min());
    return std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
}
}  // namespace

std::int64_t QXBaseActivationVC::loadMerchantId() {
    return skinFilePart(0);
}

std::int64_t QXBaseActivationVC::loadSkinId() {
    return skinFilePart(1);
}
