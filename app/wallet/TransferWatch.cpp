#include "TransferWatch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "AlertView.h"
#include "CommonUtil.h"
#include "FileIO.h"
#include "JsonOwner.h"
#include "Mid2PaymentRequest.h"
#include "Mid2Request.h"
#include "Popup.h"
#include "QXCryptoUtil.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequestDelegate.h"
#include "SandboxFolders.h"
#include "VAZLogger.h"
#include "WalletAlerts.h"
#include "WalletTexts.h"
#include "WalletViewController.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/PaymentMessages.h"

namespace fs = std::filesystem;

namespace {

using Transfer = TransferWatch::Transfer;
using Outcome = TransferWatch::Outcome;
using Kind = TransferWatch::Kind;

// The person a transfer is held for, by the digest of their identity's serial number, as
// the other marks kept per person on the device: never named in the clear.
std::optional<std::string> personKey(const CardCodeOwner& owner) {
    if (owner.serialNumber.empty()) return std::nullopt;
    const std::string text = "serial:" + CommonUtil::hexifiedString(owner.serialNumber);
    return CommonUtil::stringFromData(
        QXCryptoUtil::sha1FromData(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        false);
}

fs::path transfersFolder() {
    return SandboxFolders::library() / "Transfers";
}

fs::path transferPath(const std::string& key) {
    return transfersFolder() / ("transfer-" + key + ".json");
}

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Moved:
            return "moved";
        case Outcome::NotMoved:
            return "not-moved";
        case Outcome::Unclear:
            return "unclear";
        case Outcome::Unknown:
            break;
    }
    return "unknown";
}

std::string transferJson(const Transfer& transfer) {
    const Json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "kind", transfer.kind == Kind::Fetch ? "fetch" : "payback");
    cJSON_AddNumberToObject(root.get(), "amount", static_cast<double>(transfer.amountOre));
    cJSON_AddNumberToObject(root.get(), "before", static_cast<double>(transfer.balanceBefore));
    cJSON_AddStringToObject(root.get(), "account", transfer.accountNumber.c_str());
    cJSON_AddBoolToObject(root.get(), "divo", transfer.divoAccount);
    cJSON_AddStringToObject(root.get(), "outcome", outcomeName(transfer.outcome));
    if (transfer.balanceNow)
        cJSON_AddNumberToObject(root.get(), "now", static_cast<double>(*transfer.balanceNow));
    char* printed = cJSON_PrintUnformatted(root.get());
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

std::optional<Transfer> transferFromJson(std::string_view text) {
    const Json root = parseJson(text);
    if (!root || !cJSON_IsObject(root.get())) return std::nullopt;
    const auto item = [&](const char* name) {
        return cJSON_GetObjectItemCaseSensitive(root.get(), name);
    };
    const cJSON* kind = item("kind");
    const cJSON* amount = item("amount");
    const cJSON* before = item("before");
    const cJSON* account = item("account");
    const cJSON* outcome = item("outcome");
    if (!cJSON_IsString(kind) || !cJSON_IsNumber(amount) || !cJSON_IsNumber(before) ||
        !cJSON_IsString(account) || !cJSON_IsString(outcome))
        return std::nullopt;
    Transfer transfer;
    transfer.kind = std::string_view(kind->valuestring) == "payback" ? Kind::PayBack : Kind::Fetch;
    transfer.amountOre = static_cast<std::int64_t>(amount->valuedouble);
    transfer.balanceBefore = static_cast<std::int64_t>(before->valuedouble);
    transfer.accountNumber = account->valuestring;
    transfer.divoAccount = cJSON_IsTrue(item("divo"));
    const std::string_view said = outcome->valuestring;
    for (Outcome known : {Outcome::Moved, Outcome::NotMoved, Outcome::Unclear})
        if (said == outcomeName(known)) transfer.outcome = known;
    if (const cJSON* now = item("now"); cJSON_IsNumber(now))
        transfer.balanceNow = static_cast<std::int64_t>(now->valuedouble);
    return transfer;
}

bool writeTransfer(const std::string& key, const Transfer& transfer) {
    std::error_code ignored;
    fs::create_directories(transfersFolder(), ignored);
    const std::string text = transferJson(transfer);
    PlatformError error;
    if (!FileIO::writeFile(
            transferPath(key),
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            FileIO::WriteMode::Atomically, &error)) {
        VAZLogger::error("A transfer whose outcome is not told yet could not be kept: %s",
                         error.localizedDescription.c_str());
        return false;
    }
    FileIO::syncFolder(transfersFolder());
    return true;
}

// The outcome of `held` by the balance the service reports now.
Outcome outcomeByBalance(const Transfer& held, std::int64_t balance) {
    const std::int64_t moved = held.kind == Kind::Fetch ? held.balanceBefore + held.amountOre
                                                        : held.balanceBefore - held.amountOre;
    if (balance == moved) return Outcome::Moved;
    // Moved by anything else, the balance cannot say.
    return balance == held.balanceBefore ? Outcome::NotMoved : Outcome::Unclear;
}

bool unreadableAnswer(const std::optional<std::string>& error, std::int32_t code) {
    return code == 0 && (!error || *error == Mid2PaymentRequest::kDecodeFailedError);
}

}  // namespace

struct TransferWatch::State : std::enable_shared_from_this<TransferWatch::State> {
    std::function<bool()> homeInFront;
    // What this run knows, by person: a transfer held, or none once told (also where the
    // disk would not let the file go).
    std::map<std::string, std::optional<Transfer>> held;
    // The delegates of transfers on their way, by person.
    std::vector<std::pair<std::string, std::shared_ptr<QXSRequestDelegate>>> inFlight;
    std::map<std::string, std::shared_ptr<QXSRequestDelegate>> lookups;
    // The alert that tells a person's transfer, while it waits to show.
    std::map<std::string, std::weak_ptr<ui::Popup>> telling;
    std::shared_ptr<ui::AlertViewDelegate> tryAgain;
    // The folder what this run knows belongs to: a sandbox made anew (a test's) starts from
    // its own disk.
    fs::path folder;

    void followSandbox() {
        const fs::path now = transfersFolder();
        if (now == folder) return;
        folder = now;
        held.clear();
        inFlight.clear();
        lookups.clear();
        telling.clear();
    }

    bool beingTold(const std::string& key) const {
        const auto found = telling.find(key);
        return found != telling.end() && !found->second.expired();
    }

    std::optional<Transfer> find(const std::string& key) {
        followSandbox();
        if (const auto found = held.find(key); found != held.end()) return found->second;
        const auto bytes = FileIO::readFile(transferPath(key));
        if (!bytes) return std::nullopt;
        auto transfer = transferFromJson(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!transfer) VAZLogger::error("A kept transfer cannot be read; it is left as it is.");
        held[key] = transfer;
        return transfer;
    }

    void keep(const std::string& key, const Transfer& transfer) {
        followSandbox();
        held[key] = transfer;
        writeTransfer(key, transfer);
    }

    void forget(const std::string& key) {
        // Its alert has not shown yet: forgotten when it does.
        if (beingTold(key)) return;
        held[key] = std::nullopt;
        const fs::path path = transferPath(key);
        if (!FileIO::fileExists(path)) return;
        PlatformError error;
        if (!FileIO::removeFile(path, &error))
            VAZLogger::error("A told transfer could not be forgotten on the disk: %s",
                             error.localizedDescription.c_str());
    }

    // The outcome is learnt: kept until told, the session's balance follows it, and it is
    // told through `teller`, or at once where the person may be told, or at home.
    void learnt(const std::shared_ptr<QXSDazodozSecureManager>& manager, const std::string& key,
                Transfer transfer, const Teller& teller) {
        keep(key, transfer);
        if (transfer.balanceNow && manager) {
            auto account =
                QXSAccount::withBalance(transfer.divoAccount, std::nullopt, transfer.accountNumber,
                                        std::nullopt, *transfer.balanceNow, std::nullopt);
            rememberSessionBalance(account);
        }
        // A screen that asked is in front: told there, in its words or the watch's.
        if (teller) {
            if (teller(transfer)) {
                forget(key);
            } else {
                tell(manager, key, nullptr);
            }
            return;
        }
        tellWhereItMayBe(manager, key);
    }

    // Whether the manager speaks for the person of `key` now. The people of a pad share the
    // secure manager: what it asks is asked under the keys of the one picked now, who may be
    // another than the one whose transfer it is.
    static bool speaksFor(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                          const std::string& key) {
        if (!manager) return false;
        const auto current = personKey(manager->cardCodeOwner());
        return current && *current == key;
    }

    bool onItsWay(const std::string& key) const {
        return std::any_of(inFlight.begin(), inFlight.end(),
                           [&](const auto& entry) { return entry.first == key; });
    }

    bool personInFront(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                       const std::string& key) const {
        return speaksFor(manager, key) && (!homeInFront || homeInFront());
    }

    void tellWhereItMayBe(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                          const std::string& key) {
        if (personInFront(manager, key)) tell(manager, key, nullptr);
    }

    // The person's transfer is told by `alert`: forgotten once the alert shows.
    void tellBy(const std::string& key, const std::shared_ptr<ui::Popup>& alert) {
        if (!alert) {
            forget(key);
            return;
        }
        telling[key] = alert;
        std::weak_ptr<State> weak = weak_from_this();
        std::weak_ptr<ui::Popup> told = alert;
        alert->whenShown([weak, key, told] {
            const auto state = weak.lock();
            if (!state) return;
            const auto found = state->telling.find(key);
            // A later transfer of the person's has taken its place.
            if (found == state->telling.end() || found->second.lock() != told.lock()) return;
            state->telling.erase(found);
            state->forget(key);
        });
    }

    // Tells the person's held transfer: a learnt outcome in the wallet's words, an unknown
    // one as not known yet, with a way to learn it.
    void tell(const std::shared_ptr<QXSDazodozSecureManager>& manager, const std::string& key,
              const Teller& teller) {
        const auto transfer = find(key);
        if (!transfer) return;
        std::shared_ptr<ui::AlertView> alert;
        switch (transfer->outcome) {
            case Outcome::Unknown:
                notKnownYet(manager, *transfer, teller);
                return;
            case Outcome::Moved:
                alert = WalletAlerts::message(
                    transfer->kind == Kind::Fetch ? kFetchedText : kPaidBackText,
                    std::string(kFetchedTitle));
                break;
            case Outcome::NotMoved:
                alert = WalletAlerts::message(WalletTexts::kNotTransferredText);
                break;
            case Outcome::Unclear:
                alert = WalletAlerts::message(WalletTexts::kTransferUnknownText);
                break;
        }
        tellBy(key, alert);
    }

    void notKnownYet(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                     const Transfer& transfer, const Teller& teller);

    // Looks the transfer up, or tells it where it is learnt; false when nothing is asked:
    // none is held, or its answer is still on its way and will tell it.
    bool learn(const std::shared_ptr<QXSDazodozSecureManager>& manager, const std::string& key,
               const Teller& teller);
};

namespace {

// Asks the service for the balance, and judges the held transfer by it.
class TransferLookup : public QXSRequestDelegate {
  public:
    TransferLookup(std::weak_ptr<TransferWatch::State> state,
                   std::weak_ptr<QXSDazodozSecureManager> manager, std::string key,
                   TransferWatch::Teller teller)
        : state_(std::move(state)),
          manager_(std::move(manager)),
          key_(std::move(key)),
          teller_(std::move(teller)) {}

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override {
        const auto* info = dynamic_cast<VazaMid2GetAccountInfoRespMsg*>(reply.get());
        const auto state = state_.lock();
        if (!info || !state) return;
        auto transfer = state->find(key_);
        if (!transfer || transfer->outcome != Outcome::Unknown) return;
        // Asked or answered while another person of the pad was picked, the balance may be
        // theirs: the transfer waits for its own person's home or form to ask again.
        const auto manager = manager_.lock();
        if (askedUnderOtherKeys_ || !TransferWatch::State::speaksFor(manager, key_)) return;
        const auto& fresh = transfer->divoAccount ? info->divoAccount : info->qxAccount;
        const bool has = transfer->divoAccount ? info->hasDivoAccount : info->hasQxAccount;
        if (has && fresh && fresh->accountNumber == transfer->accountNumber) {
            transfer->outcome = outcomeByBalance(*transfer, fresh->balance);
            transfer->balanceNow = fresh->balance;
        } else {
            // Without the account the balance cannot say, now or later.
            transfer->outcome = Outcome::Unclear;
        }
        learnt_ = true;
        state->learnt(manager, key_, *transfer, teller_);
    }
    void setTeller(TransferWatch::Teller teller) { teller_ = std::move(teller); }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t) override {}
    bool implementsRequestFailed() const override { return true; }
    void requestFailed() override {}
    // Each exchange is signed as it goes, under the keys of the person picked then.
    void requestSent() override {
        const auto state = state_.lock();
        if (state && !TransferWatch::State::speaksFor(manager_.lock(), key_))
            askedUnderOtherKeys_ = true;
    }
    void requestFinished() override {
        const auto state = state_.lock();
        if (!state) return;
        // Kept until the end of this call: the map may hold the last reference.
        const auto self = state->lookups[key_];
        state->lookups.erase(key_);
        if (learnt_) return;
        const auto transfer = state->find(key_);
        // Not said to another person of the pad: their own home or form asks again.
        const auto manager = manager_.lock();
        if (transfer && transfer->outcome == Outcome::Unknown &&
            TransferWatch::State::speaksFor(manager, key_))
            state->notKnownYet(manager, *transfer, teller_);
    }

  private:
    std::weak_ptr<TransferWatch::State> state_;
    std::weak_ptr<QXSDazodozSecureManager> manager_;
    std::string key_;
    TransferWatch::Teller teller_;
    bool learnt_ = false;
    bool askedUnderOtherKeys_ = false;
};

// The delegate of a transfer on its way: the screen that sent it hears its answer while it
// lives; after that the watch does.
class TransferInFlight : public QXSRequestDelegate,
                         public std::enable_shared_from_this<TransferInFlight> {
  public:
    TransferInFlight(std::weak_ptr<TransferWatch::State> state,
                     std::weak_ptr<QXSDazodozSecureManager> manager, std::string key,
                     Transfer transfer, std::weak_ptr<QXSRequestDelegate> screen,
                     TransferWatch::Teller teller)
        : state_(std::move(state)),
          manager_(std::move(manager)),
          key_(std::move(key)),
          transfer_(std::move(transfer)),
          screen_(std::move(screen)),
          teller_(std::move(teller)) {}

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override {
        const auto state = state_.lock();
        if (!state) return;
        Transfer learnt = transfer_;
        learnt.outcome = Outcome::Moved;
        if (const auto* withdrawal = dynamic_cast<VazaMid2WithdrawRespMsg*>(reply.get())) {
            learnt.balanceNow = withdrawal->newBalance;
        } else {
            learnt.balanceNow = transfer_.balanceBefore - transfer_.amountOre;
        }
        if (const auto screen = screen_.lock()) {
            screen->requestCallBack(reply);
            // The screen's alert waits behind another: held as made until it shows.
            if (state->beingTold(key_)) {
                state->keep(key_, learnt);
            } else {
                state->forget(key_);
            }
            return;
        }
        state->learnt(manager_.lock(), key_, learnt, nullptr);
    }

    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg,
                       std::int32_t errorCode) override {
        const auto state = state_.lock();
        if (!state) return;
        if (unreadableAnswer(error, errorCode)) {
            // The service may have acted before its answer was spoilt: looked up once the
            // request has ended.
            unreadable_ = true;
            return;
        }
        // A refusal: nothing moved.
        if (const auto screen = screen_.lock()) {
            state->forget(key_);
            screen->responseError(error, errorMsg, errorCode);
            return;
        }
        Transfer learnt = transfer_;
        learnt.outcome = Outcome::NotMoved;
        state->learnt(manager_.lock(), key_, learnt, nullptr);
    }

    bool implementsRequestFailed() const override { return true; }
    void requestFailed() override {
        failed_ = true;
        const auto screen = screen_.lock();
        if (screen && screen->implementsRequestFailed()) screen->requestFailed();
    }
    void requestSent() override {
        if (const auto screen = screen_.lock()) screen->requestSent();
    }

    void requestFinished() override {
        const auto self = shared_from_this();
        const auto state = state_.lock();
        if (const auto screen = screen_.lock()) screen->requestFinished();
        if (!state) return;
        std::erase_if(state->inFlight, [&](const auto& entry) { return entry.second == self; });
        const auto manager = manager_.lock();
        if (unreadable_) {
            state->learn(manager, key_, teller_);
        } else if (failed_ && !screen_.lock() && state->personInFront(manager, key_)) {
            state->learn(manager, key_, nullptr);
        }
    }

  private:
    std::weak_ptr<TransferWatch::State> state_;
    std::weak_ptr<QXSDazodozSecureManager> manager_;
    std::string key_;
    Transfer transfer_;
    std::weak_ptr<QXSRequestDelegate> screen_;
    TransferWatch::Teller teller_;
    bool unreadable_ = false;
    bool failed_ = false;
};

// "Prøv igjen" on the alert that says the outcome is not known yet.
class TryAgain : public ui::AlertViewDelegate {
  public:
    TryAgain(std::weak_ptr<TransferWatch::State> state,
             std::weak_ptr<QXSDazodozSecureManager> manager, TransferWatch::Teller teller)
        : state_(std::move(state)), manager_(std::move(manager)), teller_(std::move(teller)) {}

    void alertButtonClicked(ui::AlertView& alert, int buttonIndex) override {
        if (buttonIndex == alert.cancelButtonIndex()) return;
        const auto state = state_.lock();
        const auto manager = manager_.lock();
        if (!state || !manager) return;
        if (const auto key = personKey(manager->cardCodeOwner()))
            state->learn(manager, *key, teller_);
    }

  private:
    std::weak_ptr<TransferWatch::State> state_;
    std::weak_ptr<QXSDazodozSecureManager> manager_;
    TransferWatch::Teller teller_;
};

}  // namespace

void TransferWatch::State::notKnownYet(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                                       const Transfer& transfer, const Teller& teller) {
    // The screen that asked gives its controls back first.
    if (teller) teller(transfer);
    tryAgain = std::make_shared<TryAgain>(weak_from_this(), manager, teller);
    WalletAlerts::ask(notKnownYetText(transfer), 0, tryAgain, "OK", {kTryAgainTitle});
}

bool TransferWatch::State::learn(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                                 const std::string& key, const Teller& teller) {
    const auto transfer = find(key);
    // Under another person's keys the balance read would be theirs, and could only call the
    // transfer unclear: it is kept until its own person's home or form asks. One whose alert
    // waits to show is told by that alert.
    if (!transfer || !speaksFor(manager, key) || beingTold(key)) return false;
    if (transfer->outcome != Outcome::Unknown) {
        if (!teller || !teller(*transfer)) {
            tell(manager, key, nullptr);
        } else {
            forget(key);
        }
        return true;
    }
    // A transfer still on its way is told by its answer.
    if (onItsWay(key)) return false;
    if (const auto asked = lookups.find(key); asked != lookups.end()) {
        // The lookup on its way tells the screen that asks now.
        if (teller) static_cast<TransferLookup&>(*asked->second).setTeller(teller);
        return true;
    }
    auto lookup = std::make_shared<TransferLookup>(weak_from_this(), manager, key, teller);
    lookups[key] = lookup;
    manager->createAccountInfoRequestWithDelegate(lookup, transfer->divoAccount, -1);
    return true;
}

std::string TransferWatch::notKnownYetText(const Transfer& transfer) {
    const std::string amount = WalletTexts::amountNokDotOre(transfer.amountOre) + " kr";
    const std::string what =
        transfer.kind == Kind::Fetch ? "hentingen av " + amount : "tilbakeføringen av " + amount;
    return "Vi vet ennå ikke om " + what +
           " ble gjennomført. Du kan ikke overføre penger før vi vet det.";
}

TransferWatch::TransferWatch() : state_(std::make_shared<State>()) {}

TransferWatch& TransferWatch::shared() {
    static TransferWatch watch;
    return watch;
}

void TransferWatch::resetForTesting() {
    auto hook = std::move(shared().state_->homeInFront);
    shared().state_ = std::make_shared<State>();
    shared().state_->homeInFront = std::move(hook);
}

void TransferWatch::setHomeInFront(std::function<bool()> homeInFront) {
    state_->homeInFront = std::move(homeInFront);
}

std::optional<Transfer> TransferWatch::held(const CardCodeOwner& owner) const {
    const auto key = personKey(owner);
    return key && !state_->beingTold(*key) ? state_->find(*key) : std::nullopt;
}

std::shared_ptr<QXSRequestDelegate> TransferWatch::sending(
    const std::shared_ptr<QXSDazodozSecureManager>& manager, const Transfer& transfer,
    std::weak_ptr<QXSRequestDelegate> screen, Teller teller) {
    const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
    if (!key) {
        // Nobody to hold it for: the screen hears its answer as before.
        return screen.lock();
    }
    Transfer sent = transfer;
    sent.outcome = Outcome::Unknown;
    sent.balanceNow.reset();
    // It takes the place of one whose alert still waits to show.
    state_->telling.erase(*key);
    state_->keep(*key, sent);
    auto inFlight = std::make_shared<TransferInFlight>(state_, manager, *key, sent,
                                                       std::move(screen), std::move(teller));
    state_->inFlight.emplace_back(*key, inFlight);
    return inFlight;
}

bool TransferWatch::learn(const std::shared_ptr<QXSDazodozSecureManager>& manager, Teller teller) {
    const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
    return key && state_->learn(manager, *key, teller);
}

void TransferWatch::atHome(const std::shared_ptr<QXSDazodozSecureManager>& manager) {
    const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
    if (!key || !state_->find(*key) || !state_->personInFront(manager, *key)) return;
    state_->learn(manager, *key, nullptr);
}

void TransferWatch::told(const CardCodeOwner& owner) {
    if (const auto key = personKey(owner)) state_->forget(*key);
}

void TransferWatch::tellsBy(const CardCodeOwner& owner, const std::shared_ptr<ui::Popup>& alert) {
    const auto key = personKey(owner);
    if (key && state_->find(*key)) state_->tellBy(*key, alert);
}
