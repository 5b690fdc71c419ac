#include "TransferWatch.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "AlertView.h"
#include "CommonUtil.h"
#include "JsonOwner.h"
#include "KeptRecords.h"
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
#include "catalogue/TransactionMessages.h"

namespace fs = std::filesystem;

namespace {

using Transfer = TransferWatch::Transfer;
using Outcome = TransferWatch::Outcome;
using Kind = TransferWatch::Kind;

// The person a transfer is held for, by the digest of their identity's serial number, as
// the other marks kept per person on the device: never named in the clear.
std::optional<std::string> personKey(const CardCodeOwner& owner) {
    return KeptRecords::personKeyOf(owner.serialNumber);
}

// A person keeps one transfer: its record is the person's only one, the empty item.
const KeptRecords& transferRecords() {
    return KeptRecords::transfers();
}
const std::string kTheTransfer;

fs::path transfersFolder() {
    return transferRecords().folder();
}

// The largest number a record holds: every whole number up to it is exact in the file's
// numbers, and sums of two stay far from the limits of 64 bits.
constexpr std::int64_t kMaxRecordNumber = std::int64_t{1} << 53;

// Whether every number in the JSON text `text` stands as a whole number of at most
// kMaxRecordNumber, written as the records write them. cJSON reads numbers into doubles,
// which would make 0.99999999999999999999 one øre, 9007199254740993 its neighbour and
// 1e-400 nothing at all: a number is judged as written, before it is read.
bool numbersWholeAsWritten(std::string_view text) {
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) continue;
        const std::size_t start = at;
        if (c == '-') ++at;
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        const std::size_t count = at - digits;
        if (count == 0 || count > 16 || (count > 1 && text[digits] == '0')) return false;
        if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
            return false;
        std::int64_t value = 0;
        const auto [end, failure] = std::from_chars(text.data() + start, text.data() + at, value);
        if (failure != std::errc() || end != text.data() + at || value > kMaxRecordNumber ||
            value < -kMaxRecordNumber)
            return false;
        --at;
    }
    return true;
}

// A whole number from the record, whose text numbersWholeAsWritten() has passed; none for
// anything else.
std::optional<std::int64_t> wholeIn(const cJSON* item) {
    if (!cJSON_IsNumber(item)) return std::nullopt;
    const double value = item->valuedouble;
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(kMaxRecordNumber) ||
        value != std::trunc(value))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A number as the record writes it: the whole number's own digits, never a form of the
// double cJSON would print (which writes 10^15 as 1e+15).
void addWhole(cJSON* object, const char* name, std::int64_t value) {
    cJSON_AddRawToObject(object, name, std::to_string(value).c_str());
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
    addWhole(root.get(), "amount", transfer.amountOre);
    addWhole(root.get(), "before", transfer.balanceBefore);
    cJSON_AddStringToObject(root.get(), "account", transfer.accountNumber.c_str());
    cJSON_AddBoolToObject(root.get(), "divo", transfer.divoAccount);
    // Ids as text: the service's ids are 64 bits, more than the file's numbers hold exactly.
    if (transfer.knownIds) {
        cJSON* known = cJSON_AddArrayToObject(root.get(), "known");
        for (const std::int64_t id : *transfer.knownIds)
            cJSON_AddItemToArray(known, cJSON_CreateString(std::to_string(id).c_str()));
    }
    cJSON_AddStringToObject(root.get(), "outcome", outcomeName(transfer.outcome));
    if (transfer.balanceNow) addWhole(root.get(), "now", *transfer.balanceNow);
    char* printed = cJSON_PrintUnformatted(root.get());
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

// A transaction id written as text; none for anything else.
std::optional<std::int64_t> idIn(const cJSON* item) {
    if (!cJSON_IsString(item)) return std::nullopt;
    const std::string_view text = item->valuestring;
    std::int64_t id = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (failure != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return id;
}

std::optional<Transfer> transferFromJson(std::string_view text) {
    if (!numbersWholeAsWritten(text)) return std::nullopt;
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
    const auto amountOre = wholeIn(amount);
    const auto balanceBefore = wholeIn(before);
    if (!cJSON_IsString(kind) || !amountOre || *amountOre < 1 || !balanceBefore ||
        !cJSON_IsString(account) || !cJSON_IsString(outcome))
        return std::nullopt;
    const std::string_view kindName = kind->valuestring;
    if (kindName != "fetch" && kindName != "payback") return std::nullopt;
    Transfer transfer;
    transfer.kind = kindName == "payback" ? Kind::PayBack : Kind::Fetch;
    transfer.amountOre = *amountOre;
    transfer.balanceBefore = *balanceBefore;
    transfer.accountNumber = account->valuestring;
    transfer.divoAccount = cJSON_IsTrue(item("divo"));
    if (const cJSON* known = item("known"); known) {
        if (!cJSON_IsArray(known)) return std::nullopt;
        transfer.knownIds.emplace();
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, known) {
            const auto id = idIn(entry);
            if (!id) return std::nullopt;
            transfer.knownIds->push_back(*id);
        }
    }
    const std::string_view said = outcome->valuestring;
    for (Outcome known : {Outcome::Moved, Outcome::NotMoved, Outcome::Unclear})
        if (said == outcomeName(known)) transfer.outcome = known;
    if (const cJSON* now = item("now"); now) {
        const auto balanceNow = wholeIn(now);
        if (!balanceNow) return std::nullopt;
        transfer.balanceNow = *balanceNow;
    }
    return transfer;
}

bool writeTransfer(const std::string& key, const Transfer& transfer,
                   PlatformError* error = nullptr) {
    return transferRecords().write(key, kTheTransfer, transferJson(transfer), error);
}

// The type the service gives the transactions of `transfer`'s kind.
std::int32_t transactionTypeOf(const Transfer& transfer) {
    return static_cast<std::int32_t>(transfer.kind == Kind::Fetch ? TransactionType::Withdrawal
                                                                  : TransactionType::Payback);
}

// Whether `transaction` is of `transfer`'s kind and amount (whichever sign the service gives
// money out).
bool couldBe(const VazaMid2TransactionMsg& transaction, const Transfer& transfer) {
    if (transaction.transactionType != transactionTypeOf(transfer) || !transaction.amount)
        return false;
    const std::string& text = *transaction.amount;
    std::int64_t amount = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), amount);
    if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    return amount == transfer.amountOre || (amount < 0 && amount == -transfer.amountOre);
}

// The transactions of `transfer`'s account in a list reply (a list with nothing in it comes
// as no list); none where the reply does not have the account.
const VizArray<VazaMid2TransactionMsg>* transactionsOf(
    const VazaMid2GetTransactionsListRespMsg& list, const Transfer& transfer, bool& hasAccount) {
    hasAccount = transfer.divoAccount ? list.hasDivoAccount : list.hasQxAccount;
    const auto& listed = transfer.divoAccount ? list.transactionsDivo : list.transactions;
    return listed ? &*listed : nullptr;
}

// The ids of the listed transactions `transfer` could be mistaken for; none where the reply
// does not have its account.
std::optional<std::vector<std::int64_t>> idsLike(const VazaMid2GetTransactionsListRespMsg& list,
                                                 const Transfer& transfer) {
    bool hasAccount = false;
    const auto* listed = transactionsOf(list, transfer, hasAccount);
    if (!hasAccount) return std::nullopt;
    std::vector<std::int64_t> ids;
    if (listed) {
        listed->forEachHeld([&](const VazaMid2TransactionMsg& transaction) {
            if (couldBe(transaction, transfer)) ids.push_back(transaction.transactionId);
        });
    }
    return ids;
}

// What the service's list of the account's transactions, read in a look-up's session (after
// which the service takes no transfer signed before it), says of `transfer`: moved where it
// holds one of its kind and amount that it did not hold right before the transfer went; not
// moved where it holds none and lists every transfer of that kind (the own account's
// fetches and pay-backs); else it cannot say (a Divo pay-out, which the service may list
// nowhere, or a transfer whose list was not read before it went).
Outcome outcomeByRecord(const Transfer& transfer, const VazaMid2GetTransactionsListRespMsg& list) {
    const auto ids = idsLike(list, transfer);
    if (!ids || !transfer.knownIds) return Outcome::Unclear;
    for (const std::int64_t id : *ids) {
        if (std::find(transfer.knownIds->begin(), transfer.knownIds->end(), id) ==
            transfer.knownIds->end())
            return Outcome::Moved;
    }
    return transfer.divoAccount ? Outcome::Unclear : Outcome::NotMoved;
}

// The balance of `transfer`'s account in an account-info reply, when the reply has that
// account.
std::optional<std::int64_t> balanceIn(const VazaMid2GetAccountInfoRespMsg& info,
                                      const Transfer& transfer) {
    const auto& fresh = transfer.divoAccount ? info.divoAccount : info.qxAccount;
    const bool has = transfer.divoAccount ? info.hasDivoAccount : info.hasQxAccount;
    if (!has || !fresh || fresh->accountNumber != transfer.accountNumber) return std::nullopt;
    return fresh->balance;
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
    // The balance reads of transfers about to go.
    std::vector<std::shared_ptr<QXSRequestDelegate>> reads;
    // The alert that tells a person's transfer, while it waits to show.
    std::map<std::string, std::weak_ptr<ui::Popup>> telling;
    std::shared_ptr<ui::AlertViewDelegate> tryAgain;
    // Words about a person's transfer, shown or waiting: an outcome's with the transfer
    // they tell (forgotten once they show), the words that it is not known yet without.
    struct Words {
        std::string key;
        std::weak_ptr<ui::AlertView> alert;
        std::optional<Transfer> outcome;
    };
    std::vector<Words> words;
    // The people whose transfer this run read from the disk and has not looked up since: what
    // a file says is believed only once the service has named its account as the person's,
    // and its outcome only where the service's list agrees.
    std::set<std::string> fromDisk;
    // The folder what this run knows belongs to: a sandbox made anew (a test's) starts from
    // its own disk.
    fs::path folder;

    void followSandbox() {
        const fs::path now = transfersFolder();
        if (now == folder) return;
        folder = now;
        // Writes a kill cut short in an earlier run.
        transferRecords().removeInterruptedWrites();
        held.clear();
        inFlight.clear();
        lookups.clear();
        reads.clear();
        telling.clear();
        words.clear();
        fromDisk.clear();
    }

    void saying(const std::string& key, const std::shared_ptr<ui::AlertView>& alert,
                std::optional<Transfer> outcome) {
        if (!alert) return;
        std::erase_if(words, [](const Words& said) { return said.alert.expired(); });
        words.push_back({key, alert, std::move(outcome)});
        // Words that go unanswered with the form that said them (a push took it away) may
        // not have been read: what they told is held again for the person's home.
        std::weak_ptr<State> weak = weak_from_this();
        std::weak_ptr<ui::AlertView> told = alert;
        alert->whenTakenAway([weak, told] {
            const auto state = weak.lock();
            const auto gone = told.lock();
            if (!state || !gone) return;
            for (const auto& said : state->words) {
                if (said.alert.lock() == gone && said.outcome && !state->beingTold(said.key))
                    state->keep(said.key, *said.outcome);
            }
        });
    }

    // What the words said about the person's transfer tell, once its answer has said it.
    void wordsTell(const std::string& key, const Transfer& outcome) {
        for (auto& said : words)
            if (said.key == key && said.outcome) said.outcome = outcome;
    }

    void personLeft() {
        // Taken first: dismissing runs the alerts' delegates.
        const auto shown = std::exchange(words, {});
        for (const auto& said : shown) {
            const auto alert = said.alert.lock();
            if (!alert) continue;
            // One still waiting shows only while its person is in place.
            if (!alert->isVisible()) {
                words.push_back(said);
                continue;
            }
            if (said.outcome && !beingTold(said.key)) keep(said.key, *said.outcome);
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        }
    }

    bool beingTold(const std::string& key) const {
        const auto found = telling.find(key);
        return found != telling.end() && !found->second.expired();
    }

    std::optional<Transfer> find(const std::string& key) {
        followSandbox();
        if (const auto found = held.find(key); found != held.end()) return found->second;
        const auto text = transferRecords().read(key, kTheTransfer);
        if (!text) return std::nullopt;
        auto transfer = transferFromJson(*text);
        if (!transfer) VAZLogger::error("A kept transfer cannot be read; it is left as it is.");
        held[key] = transfer;
        if (transfer) fromDisk.insert(key);
        return transfer;
    }

    // Holds `transfer` for the person, as this run learnt it; whether the disk keeps it too
    // (a disk that refuses is logged, and it is held for this run all the same).
    bool keep(const std::string& key, const Transfer& transfer) {
        followSandbox();
        held[key] = transfer;
        fromDisk.erase(key);
        return writeTransfer(key, transfer);
    }

    void forget(const std::string& key) {
        // Its alert has not shown yet: forgotten when it does.
        if (beingTold(key)) return;
        held[key] = std::nullopt;
        fromDisk.erase(key);
        transferRecords().remove(key, kTheTransfer);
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
        tellThrough(manager, key, transfer, teller);
    }

    // Tells the learnt `transfer`: through the screen that asked while it shows, in its words
    // or the watch's; else where its person may be told (their home), never to whoever holds
    // the device now.
    void tellThrough(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                     const std::string& key, const Transfer& transfer, const Teller& teller) {
        const auto said = teller ? teller(transfer) : std::nullopt;
        if (said == true) {
            forget(key);
        } else if (said == false) {
            tell(manager, key, nullptr);
        } else {
            tellWhereItMayBe(manager, key);
        }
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

    // Whether the person of `key` is where their transfer may be told: picked, and at their
    // home or on a form of the wallet. On a pad the picker, and whoever is picked there, are
    // not.
    bool placeInFront(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                      const std::string& key) const {
        return speaksFor(manager, key) &&
               (!homeInFront || homeInFront() || WalletViewController::oneShowsOnWindow());
    }

    // Words about the person's transfer that wait behind another alert show only if the
    // person is still in place by then: a failed check of the pad's home, answered, takes
    // the pad to the picker meanwhile. `passed` runs when they are dropped.
    void onlyInPlace(const std::shared_ptr<ui::Popup>& alert,
                     const std::shared_ptr<QXSDazodozSecureManager>& manager,
                     const std::string& key, std::function<void()> passed = {}) {
        if (!alert || alert->isVisible()) return;
        std::weak_ptr<State> weak = weak_from_this();
        std::weak_ptr<QXSDazodozSecureManager> speaker = manager;
        alert->showOnlyWhile(
            [weak, speaker, key] {
                const auto state = weak.lock();
                return state && state->placeInFront(speaker.lock(), key);
            },
            std::move(passed));
    }

    // The person's transfer is told by `alert`: forgotten once the alert shows. Dropped
    // unshown, because its person was no longer in place by its turn, the transfer stays
    // held for their home to tell.
    void tellBy(const std::shared_ptr<QXSDazodozSecureManager>& manager, const std::string& key,
                const std::shared_ptr<ui::Popup>& alert) {
        if (!alert) {
            forget(key);
            return;
        }
        telling[key] = alert;
        std::weak_ptr<State> weak = weak_from_this();
        std::weak_ptr<ui::Popup> told = alert;
        onlyInPlace(alert, manager, key, [weak, key, told] {
            const auto state = weak.lock();
            if (!state) return;
            const auto found = state->telling.find(key);
            if (found != state->telling.end() && found->second.lock() == told.lock())
                state->telling.erase(found);
        });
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
        // Told where the person is, their home or the form that asked, and gone with it: an
        // outcome taken away unread is held again for their home (saying).
        const auto where = ui::Speaker::screenInFront();
        switch (transfer->outcome) {
            case Outcome::Unknown:
                notKnownYet(manager, key, *transfer, teller);
                return;
            case Outcome::Moved:
                alert = WalletAlerts::message(
                    transfer->kind == Kind::Fetch ? kFetchedText : kPaidBackText, where,
                    std::string(kFetchedTitle));
                break;
            case Outcome::NotMoved:
                alert = WalletAlerts::message(WalletTexts::kNotTransferredText, where);
                break;
            case Outcome::Unclear:
                alert = WalletAlerts::message(WalletTexts::kTransferUnknownText, where);
                break;
        }
        saying(key, alert, *transfer);
        tellBy(manager, key, alert);
    }

    void notKnownYet(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                     const std::string& key, const Transfer& transfer, const Teller& teller);

    // Holds `transfer` and answers the delegate its request goes with; none where it could
    // not be held (the person has been told why), and then it must not go.
    std::shared_ptr<QXSRequestDelegate> send(
        const std::shared_ptr<QXSDazodozSecureManager>& manager, const Transfer& transfer,
        std::weak_ptr<QXSRequestDelegate> screen, Teller teller);

    // Looks the transfer up, or tells it where it is learnt; false when nothing is asked:
    // none is held, or its answer is still on its way and will tell it.
    bool learn(const std::shared_ptr<QXSDazodozSecureManager>& manager, const std::string& key,
               const Teller& teller);
};

namespace {

// Looks a held transfer up: the account's balance first, which also shows that the account is
// the one the service reports for the person, then the account's transactions, by which it
// judges the transfer. Both are queued at once, so that no request queued later (a logout)
// comes between them; the second is called off where the first learnt nothing (or all
// there was to learn). The look-up's first session comes after the transfer's: from then on
// the service takes no transfer signed before it, so what the list says stays true.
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
        const auto state = state_.lock();
        if (!state) return;
        auto transfer = state->find(key_);
        if (!transfer || (transfer->outcome != Outcome::Unknown && !state->fromDisk.contains(key_)))
            return;
        // Asked or answered while another person of the pad was picked, the reply may be
        // theirs: the transfer waits for its own person's home or form to ask again.
        const auto manager = manager_.lock();
        if (askedUnderOtherKeys_ || !TransferWatch::State::speaksFor(manager, key_)) return;
        if (const auto* info = dynamic_cast<VazaMid2GetAccountInfoRespMsg*>(reply.get())) {
            balance_ = balanceIn(*info, *transfer);
            // An account the service does not report for the person: what the record says of
            // it cannot be judged here, now or later.
            if (!balance_) judged(state, manager, *transfer, Outcome::Unclear);
            return;
        }
        const auto* list = dynamic_cast<VazaMid2GetTransactionsListRespMsg*>(reply.get());
        if (!list || !balance_) return;
        Outcome outcome = outcomeByRecord(*transfer, *list);
        // What this run learnt before, kept on the disk, stands where the list cannot say
        // (an answer of the service's own); where they disagree, neither is told.
        if (transfer->outcome != Outcome::Unknown) {
            if (outcome == Outcome::Unclear) {
                outcome = transfer->outcome;
            } else if (outcome != transfer->outcome) {
                outcome = Outcome::Unclear;
            }
        }
        judged(state, manager, *transfer, outcome);
    }
    void setTeller(TransferWatch::Teller teller) { teller_ = std::move(teller); }
    void setListRead(std::shared_ptr<QXSRequest> read) { listRead_ = std::move(read); }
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
        // The balance's read ends first: without a balance, or with the transfer judged
        // already, the list is not read.
        if (++ended_ == 1 && balance_ && !learnt_) return;
        if (const auto list = std::exchange(listRead_, nullptr)) list->cancel();
        const auto state = state_.lock();
        if (!state) return;
        const auto manager = manager_.lock();
        // Kept until the end of this call: the map may hold the last reference.
        const auto self = state->lookups[key_];
        state->lookups.erase(key_);
        if (learnt_) return;
        const auto transfer = state->find(key_);
        // Not said to another person of the pad: their own home or form asks again.
        if (transfer && (transfer->outcome == Outcome::Unknown || state->fromDisk.contains(key_)) &&
            TransferWatch::State::speaksFor(manager, key_)) {
            Transfer unknown = *transfer;
            // Nothing learnt: one read from the disk is not told by its file either.
            unknown.outcome = Outcome::Unknown;
            unknown.balanceNow.reset();
            state->notKnownYet(manager, key_, unknown, teller_);
            return;
        }
        // Nothing to tell here; the screen that asked gives its controls back all the same.
        if (teller_) {
            Transfer nothing = transfer.value_or(Transfer{});
            nothing.outcome = Outcome::Unknown;
            nothing.balanceNow.reset();
            teller_(nothing);
        }
    }

  private:
    void judged(const std::shared_ptr<TransferWatch::State>& state,
                const std::shared_ptr<QXSDazodozSecureManager>& manager, Transfer transfer,
                Outcome outcome) {
        transfer.outcome = outcome;
        if (balance_) transfer.balanceNow = *balance_;
        learnt_ = true;
        state->learnt(manager, key_, transfer, teller_);
    }

    std::weak_ptr<TransferWatch::State> state_;
    std::weak_ptr<QXSDazodozSecureManager> manager_;
    std::string key_;
    TransferWatch::Teller teller_;
    std::optional<std::int64_t> balance_;
    // The transactions' read, until it is called off or ends.
    std::shared_ptr<QXSRequest> listRead_;
    int ended_ = 0;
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
        } else if (const auto* deposit = dynamic_cast<VazaMid2DepositRespMsg*>(reply.get());
                   deposit && deposit->newBalance >= 0) {
            learnt.balanceNow = deposit->newBalance;
        } else {
            learnt.balanceNow = transfer_.balanceBefore - transfer_.amountOre;
        }
        const auto screen = screen_.lock();
        const auto shown = std::dynamic_pointer_cast<WalletViewController>(screen);
        // A screen taken from the window (a push, the pad's picker) tells nobody: the
        // person's home does.
        if (screen && (!shown || shown->showsOnWindow())) {
            screen->requestCallBack(reply);
            state->wordsTell(key_, learnt);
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
        const auto form = std::dynamic_pointer_cast<WalletViewController>(screen_.lock());
        if (unreadable_ && form && form->showsOnWindow()) {
            // The form that sent it looks it up as its OK would: working, with its busy sign,
            // until the look-up has told it.
            form->learnHeldTransfer();
        } else if (unreadable_) {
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

// Reads the balance of a transfer's account right before the transfer goes, and the
// account's transactions, queued at once (the second is called off where the first leaves
// nothing to send), and sends the transfer with both once the reads have ended.
class ReadBeforeSend : public QXSRequestDelegate,
                       public std::enable_shared_from_this<ReadBeforeSend> {
  public:
    ReadBeforeSend(std::weak_ptr<TransferWatch::State> state,
                   std::weak_ptr<QXSDazodozSecureManager> manager, Transfer transfer,
                   std::weak_ptr<QXSRequestDelegate> screen, TransferWatch::Teller teller,
                   TransferWatch::Send send)
        : state_(std::move(state)),
          manager_(std::move(manager)),
          transfer_(std::move(transfer)),
          screen_(std::move(screen)),
          teller_(std::move(teller)),
          send_(std::move(send)) {}

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override {
        if (const auto* info = dynamic_cast<VazaMid2GetAccountInfoRespMsg*>(reply.get())) {
            balance_ = balanceIn(*info, transfer_);
            lacked_ |= !balance_;
        } else if (const auto* list =
                       dynamic_cast<VazaMid2GetTransactionsListRespMsg*>(reply.get())) {
            knownIds_ = idsLike(*list, transfer_);
            lacked_ |= !knownIds_;
        }
    }
    // The first read that fails or is refused is told as the screen's own request would be;
    // nothing goes then, whatever the other read says.
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg,
                       std::int32_t errorCode) override {
        if (std::exchange(failed_, true)) return;
        if (const auto screen = screen_.lock()) screen->responseError(error, errorMsg, errorCode);
    }
    bool implementsRequestFailed() const override { return true; }
    void requestFailed() override {
        if (std::exchange(failed_, true)) return;
        const auto screen = screen_.lock();
        if (screen && screen->implementsRequestFailed()) screen->requestFailed();
    }
    void requestSent() override {
        if (const auto screen = screen_.lock()) screen->requestSent();
    }
    void requestFinished() override {
        const auto self = shared_from_this();
        const auto state = state_.lock();
        if (!state) return;
        const auto screen = screen_.lock();
        const auto manager = manager_.lock();
        const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
        const auto shown = std::dynamic_pointer_cast<WalletViewController>(screen);
        // The screen a push or the person took away sends nothing, nor one now under another
        // person's keys: what was read was not theirs.
        const bool mayGo = !failed_ && screen && (!shown || shown->showsOnWindow()) && key &&
                           *key == key_ && !state->find(*key);
        // The balance's read ends first; the list is read only where the transfer may still go.
        if (++ended_ == 1 && mayGo && balance_) return;
        if (const auto list = std::exchange(listRead_, nullptr)) list->cancel();
        std::erase_if(state->reads, [&](const auto& read) { return read == self; });
        if (mayGo && balance_ && knownIds_) {
            Transfer transfer = transfer_;
            transfer.balanceBefore = *balance_;
            transfer.knownIds = knownIds_;
            if (auto delegate = state->send(manager, transfer, screen_, teller_)) {
                send_(std::move(delegate), transfer);
                return;
            }
        } else if (!failed_ && lacked_) {
            // A reply lacked the account: said by the form that asked, and not once it has gone.
            WalletAlerts::message(
                TransferWatch::kNoAccountText,
                ui::Speaker::screen(std::dynamic_pointer_cast<ui::ViewController>(screen)));
        }
        if (screen) screen->requestFinished();
        send_(nullptr, transfer_);
    }
    void setKey(std::string key) { key_ = std::move(key); }
    void setListRead(std::shared_ptr<QXSRequest> read) { listRead_ = std::move(read); }

  private:
    std::weak_ptr<TransferWatch::State> state_;
    std::weak_ptr<QXSDazodozSecureManager> manager_;
    Transfer transfer_;
    std::weak_ptr<QXSRequestDelegate> screen_;
    TransferWatch::Teller teller_;
    TransferWatch::Send send_;
    std::string key_;
    std::optional<std::int64_t> balance_;
    std::optional<std::vector<std::int64_t>> knownIds_;
    // The transactions' read, until it is called off or ends.
    std::shared_ptr<QXSRequest> listRead_;
    int ended_ = 0;
    // A reply lacked the account.
    bool lacked_ = false;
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
        // Pressed where the person is no longer in front (the pad's picker came over the
        // words), it asks nothing for whoever holds the device: the person's home asks.
        const auto key = personKey(manager->cardCodeOwner());
        if (key && state->placeInFront(manager, *key)) state->learn(manager, *key, teller_);
    }

  private:
    std::weak_ptr<TransferWatch::State> state_;
    std::weak_ptr<QXSDazodozSecureManager> manager_;
    TransferWatch::Teller teller_;
};

}  // namespace

void TransferWatch::State::notKnownYet(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                                       const std::string& key, const Transfer& transfer,
                                       const Teller& teller) {
    // The screen that asked gives its controls back first; one that no longer shows says
    // nothing, nor does a lookup that no screen asked for while its person is not in
    // front: the person's home asks again.
    if (teller ? !teller(transfer).has_value() : !placeInFront(manager, key)) return;
    tryAgain = std::make_shared<TryAgain>(weak_from_this(), manager, teller);
    // For the screen in front, the form that asked or the person's home: its "Prøv igjen"
    // asks for that screen's person, and goes with it.
    const auto alert = WalletAlerts::ask(notKnownYetText(transfer), 0, tryAgain, "OK",
                                         {kTryAgainTitle}, {}, ui::Speaker::screenInFront());
    saying(key, alert, std::nullopt);
    onlyInPlace(alert, manager, key);
}

bool TransferWatch::State::learn(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                                 const std::string& key, const Teller& teller) {
    const auto transfer = find(key);
    // Under another person's keys the balance read would be theirs, and could only call the
    // transfer unclear: it is kept until its own person's home or form asks. One whose alert
    // waits to show is told by that alert.
    if (!transfer || !speaksFor(manager, key) || beingTold(key)) return false;
    // One read from the disk is looked up whatever it says: the file alone is not believed.
    if (transfer->outcome != Outcome::Unknown && !fromDisk.contains(key)) {
        tellThrough(manager, key, *transfer, teller ? teller : Teller([](const Transfer&) {
                        return std::optional<bool>(false);
                    }));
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
    lookup->setListRead(
        manager->createTransactionsRequestWithDelegate(lookup, transfer->divoAccount));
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

std::shared_ptr<QXSRequestDelegate> TransferWatch::State::send(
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
    followSandbox();
    // Nothing goes that the disk does not keep: a kill or a power cut before its answer
    // would forget it, and let the person send it again.
    PlatformError error;
    if (!writeTransfer(*key, sent, &error)) {
        // Said as it is: a full disk only where the disk said so; by the form that sends it.
        WalletAlerts::message(
            error.code == ENOSPC || error.code == EDQUOT ? kNotKeptText : kNotKeptOtherText,
            ui::Speaker::screen(std::dynamic_pointer_cast<ui::ViewController>(screen.lock())));
        return nullptr;
    }
    // It takes the place of one whose alert still waits to show.
    telling.erase(*key);
    held[*key] = sent;
    fromDisk.erase(*key);
    auto delegate = std::make_shared<TransferInFlight>(weak_from_this(), manager, *key, sent,
                                                       std::move(screen), std::move(teller));
    inFlight.emplace_back(*key, delegate);
    return delegate;
}

std::shared_ptr<QXSRequestDelegate> TransferWatch::sending(
    const std::shared_ptr<QXSDazodozSecureManager>& manager, const Transfer& transfer,
    std::weak_ptr<QXSRequestDelegate> screen, Teller teller) {
    return state_->send(manager, transfer, std::move(screen), std::move(teller));
}

void TransferWatch::readBalanceThenSend(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                                        const Transfer& transfer,
                                        std::weak_ptr<QXSRequestDelegate> screen, Teller teller,
                                        Send send) {
    const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
    if (!key) {
        send(nullptr, transfer);
        return;
    }
    state_->followSandbox();
    auto read = std::make_shared<ReadBeforeSend>(state_, manager, transfer, std::move(screen),
                                                 std::move(teller), std::move(send));
    read->setKey(*key);
    state_->reads.push_back(read);
    manager->createAccountInfoRequestWithDelegate(read, transfer.divoAccount, -1);
    read->setListRead(manager->createTransactionsRequestWithDelegate(read, transfer.divoAccount));
}

bool TransferWatch::learn(const std::shared_ptr<QXSDazodozSecureManager>& manager, Teller teller) {
    const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
    return key && state_->learn(manager, *key, teller);
}

void TransferWatch::prepare(const CardCodeOwner& owner) {
    if (const auto key = personKey(owner)) transferRecords().keepSpare(*key);
}

void TransferWatch::atHome(const std::shared_ptr<QXSDazodozSecureManager>& manager) {
    const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
    if (key) transferRecords().keepSpare(*key);
    if (!key || !state_->find(*key) || !state_->personInFront(manager, *key)) return;
    state_->learn(manager, *key, nullptr);
}

void TransferWatch::told(const CardCodeOwner& owner) {
    if (const auto key = personKey(owner)) state_->forget(*key);
}

void TransferWatch::tellsBy(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                            const std::shared_ptr<ui::Popup>& alert) {
    const auto key = manager ? personKey(manager->cardCodeOwner()) : std::nullopt;
    if (!key) return;
    const auto transfer = state_->find(*key);
    if (!transfer) return;
    state_->saying(*key, std::dynamic_pointer_cast<ui::AlertView>(alert), *transfer);
    state_->tellBy(manager, *key, alert);
}

void TransferWatch::personLeft() {
    state_->personLeft();
}
