#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RememberedCardCodes.h"

class QXSDazodozSecureManager;
class QXSRequestDelegate;
namespace ui {
class Popup;
}

// A movement of money the service may have made for a person, a fetch ("Hente penger") or a
// pay-back ("Tilbakeføre penger"), from the moment it is sent until the person has been told
// what the service recorded. It is written down before the request goes and stays, on the
// disk as well, through whatever comes between: a lost answer, a lookup that fails too, a
// push that takes the screen away, the window closed. While one is held for a person, no
// screen sends another transfer for them: the first may have gone through.
//
// The request's answer goes through the watch, so that it is heard when the screen that sent
// it has gone: the watch then tells it at the person's home. An outcome that no answer gave
// is learnt from the account's balance, read when the person asks ("Prøv igjen"), when a
// form of the wallet appears, or when the home of the person appears. Main thread only.
class TransferWatch {
  public:
    enum class Kind { Fetch, PayBack };
    enum class Outcome {
        // Sent, and no answer or balance has said what became of it.
        Unknown,
        // The service moved the money.
        Moved,
        // The service did not.
        NotMoved,
        // The balance moved by something else as well, so that it cannot say.
        Unclear,
    };
    struct Transfer {
        Kind kind = Kind::Fetch;
        std::int64_t amountOre = 0;
        // The account's balance as the device knew it when the transfer was sent.
        std::int64_t balanceBefore = 0;
        std::string accountNumber;
        bool divoAccount = false;
        Outcome outcome = Outcome::Unknown;
        // The balance the service reported with the outcome, when it did.
        std::optional<std::int64_t> balanceNow;
    };
    // A screen that tells a learnt outcome its own way: true when it did. It also hears a
    // lookup that learnt nothing (outcome Unknown), to give its controls back; the watch then
    // says that the outcome is not known yet.
    using Teller = std::function<bool(const Transfer&)>;

    static constexpr const char* kTryAgainTitle = "Prøv igjen";
    static constexpr const char* kFetchedTitle = "Overført";
    static constexpr const char* kFetchedText = "Pengene er tilgjengelig på din Dazodozkonto.";
    static constexpr const char* kPaidBackText =
        "Beløpet blir overført til oppgitt bankkonto i løpet av 1-3 virkedager";
    // While the outcome of a transfer is not known: "Vi vet ennå ikke om ...".
    static std::string notKnownYetText(const Transfer& transfer);

    static TransferWatch& shared();
    // Forgets what this run holds beside the disk (requests in flight, lookups), as a new
    // start does. The hook stays.
    static void resetForTesting();

    // Whether the place to tell an outcome learnt away from its screen is in front now: the
    // person's home. Without it (the wallet's own tests), it is told at once.
    void setHomeInFront(std::function<bool()> homeInFront);

    // The person's transfer not yet told, if any: unknown, or learnt and waiting to be told
    // (not one whose alert waits to show: that alert tells it).
    std::optional<Transfer> held(const CardCodeOwner& owner) const;

    // `transfer` (outcome Unknown) is about to be sent for the person of `manager`: it is
    // held from now on, on the disk where it can be (a disk that refuses is logged, and it is
    // held for this run). Answers the delegate to give the request: it hands the answer on
    // to `screen` while that lives, else tells it at the person's home; an unreadable answer
    // leaves the outcome unknown and is looked up at once, told through `teller`.
    std::shared_ptr<QXSRequestDelegate> sending(
        const std::shared_ptr<QXSDazodozSecureManager>& manager, const Transfer& transfer,
        std::weak_ptr<QXSRequestDelegate> screen, Teller teller);

    // Looks the held transfer of the person of `manager` up (a lookup on its way hears
    // `teller` instead of the one it had), and tells what it learns, through `teller` where
    // it tells it. False when nothing is asked: nothing is held, or the transfer's answer is
    // still on its way, which tells it.
    bool learn(const std::shared_ptr<QXSDazodozSecureManager>& manager, Teller teller);

    // The person's home is in front, logged in: an outcome learnt is told, an unknown one
    // looked up.
    void atHome(const std::shared_ptr<QXSDazodozSecureManager>& manager);

    // The outcome has been told: the transfer is no longer held.
    void told(const CardCodeOwner& owner);

    // `alert` tells the person's held transfer. An alert waits behind the one on the window,
    // and a window closed meanwhile would take it along unseen: the transfer is held, on the
    // disk as well, until the alert shows, and told again at the next start if it never
    // does. Until then the watch does not tell it again itself.
    void tellsBy(const CardCodeOwner& owner, const std::shared_ptr<ui::Popup>& alert);

    struct State;

  private:
    TransferWatch();
    std::shared_ptr<State> state_;
};
