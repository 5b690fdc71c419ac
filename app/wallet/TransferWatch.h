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
// is learnt from the service's own list of the account's transactions, read when the person
// asks ("Prøv igjen"), when a form of the wallet appears, or when the home of the person
// appears: a transaction of the transfer's kind and amount that the list did not hold right
// before the transfer went says that it moved; none says that it did not, where the list
// shows every transfer of that kind and the look-up is final (the service takes no transfer
// signed over a challenge older than the look-up's session). The balance is read and shown
// with it, but says nothing of the transfer: the account can move by other means (a card
// payment) by the same amount either way. Main thread only.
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
        // The service's record cannot say: its list does not show such transfers (a Divo
        // pay-out), it was not read before the transfer went, it disagrees with what was
        // learnt before, or the account is not the one the service reports for the person.
        Unclear,
    };
    struct Transfer {
        Kind kind = Kind::Fetch;
        std::int64_t amountOre = 0;
        // The account's balance as the service reported it right before the transfer was
        // sent: read for it, never a copy a screen kept.
        std::int64_t balanceBefore = 0;
        std::string accountNumber;
        bool divoAccount = false;
        // The ids of the transactions of this transfer's kind and amount that the service
        // listed right before it went: none of them is this transfer. None where the list was
        // not read then (a Divo pay-out), so that it cannot say what became of it.
        std::optional<std::vector<std::int64_t>> knownIds;
        Outcome outcome = Outcome::Unknown;
        // The balance the service reported with the outcome, when it did.
        std::optional<std::int64_t> balanceNow;
    };
    // A screen that tells a learnt outcome its own way: true when it did, false when the
    // watch is to tell it there, none when the screen no longer shows (a push or the pad's
    // picker took its place): the outcome then waits for its person's home. It also hears a
    // lookup that learnt nothing (outcome Unknown), to give its controls back; the watch then
    // says that the outcome is not known yet.
    using Teller = std::function<std::optional<bool>(const Transfer&)>;

    static constexpr const char* kTryAgainTitle = "Prøv igjen";
    static constexpr const char* kFetchedTitle = "Overført";
    static constexpr const char* kFetchedText = "Pengene er tilgjengelig på din Dazodozkonto.";
    static constexpr const char* kPaidBackText =
        "Beløpet blir overført til oppgitt bankkonto i løpet av 1-3 virkedager";
    // The balance to send a transfer on could not be read: the reply lacked the account.
    static constexpr const char* kNoAccountText = "Kontoinformasjonen kunne ikke hentes.";
    // The transfer could not be written down on the device before it went, so it did not go:
    // the disk is full, or it refused for another reason.
    static constexpr const char* kNotKeptText =
        "Pengene ble ikke overført: det er ikke plass på enheten til å ta vare på overføringen "
        "mens den pågår. Frigjør plass og prøv igjen.";
    static constexpr const char* kNotKeptOtherText =
        "Pengene ble ikke overført: enheten kunne ikke ta vare på overføringen mens den pågår. "
        "Prøv igjen senere.";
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

    // `transfer` (outcome Unknown, its balance before just read from the service) is about to
    // be sent for the person of `manager`: it is held from now on, on the disk. None where
    // the disk does not keep it: the person is told why, and the transfer must not go. Answers the
    // delegate to give the request: it hands the answer on to `screen` while that lives, else
    // tells it at the person's home; an unreadable answer leaves the outcome unknown and is
    // looked up at once, told through `teller`.
    std::shared_ptr<QXSRequestDelegate> sending(
        const std::shared_ptr<QXSDazodozSecureManager>& manager, const Transfer& transfer,
        std::weak_ptr<QXSRequestDelegate> screen, Teller teller);

    // How a screen sends a transfer once the watch holds it: the request is made with
    // `delegate` (the one `sending` answers) and `transfer`'s balance before. Called with no
    // delegate when nothing goes; the person has then been told why, and the screen gives
    // its controls back.
    using Send =
        std::function<void(std::shared_ptr<QXSRequestDelegate> delegate, const Transfer& transfer)>;

    // Reads the balance of `transfer`'s account from the service, and then the account's
    // transactions, and once both are in sends `transfer` with that balance as its balance
    // before and the ids of the listed transactions it could be mistaken for, through `send`
    // and `sending`; a lookup then judges it by what the service lists that it did not list
    // right before it went. A read that fails reaches `screen` as its own request's failure or
    // refusal would, and nothing goes; nothing goes either where `screen` has gone or no
    // longer shows, or the reply lacks the account.
    void readBalanceThenSend(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                             const Transfer& transfer, std::weak_ptr<QXSRequestDelegate> screen,
                             Teller teller, Send send);

    // Looks the held transfer of the person of `manager` up (a lookup on its way hears
    // `teller` instead of the one it had), and tells what it learns, through `teller` where
    // it tells it. False when nothing is asked: nothing is held, or the transfer's answer is
    // still on its way, which tells it.
    bool learn(const std::shared_ptr<QXSDazodozSecureManager>& manager, Teller teller);

    // A form that sends transfers for the person opens: a file is set aside now for the
    // record of their next transfer, which a disk that by then makes no new file still
    // keeps. Failures are logged.
    void prepare(const CardCodeOwner& owner);

    // The person's home is in front, logged in: an outcome learnt is told, an unknown one
    // looked up; a file is set aside as prepare() does.
    void atHome(const std::shared_ptr<QXSDazodozSecureManager>& manager);

    // The outcome has been told: the transfer is no longer held.
    void told(const CardCodeOwner& owner);

    // `alert` tells the person's held transfer. An alert waits behind the one on the window,
    // and a window closed meanwhile would take it along unseen: the transfer is held, on the
    // disk as well, until the alert shows, and told again at the next start if it never
    // does. Until then the watch does not tell it again itself.
    // An alert that waits and finds its person no longer in front by its turn (the pad's
    // picker came meanwhile) is dropped unshown, and their home tells the transfer.
    void tellsBy(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                 const std::shared_ptr<ui::Popup>& alert);

    // The pad's picker comes (a push, a logout, a failed check): words about a person's
    // transfer that show now go unanswered, so that whoever holds the pad next is not told
    // them nor asked to look it up; an outcome they told is held again for its person's home.
    void personLeft();

    struct State;

  private:
    TransferWatch();
    std::shared_ptr<State> state_;
};
