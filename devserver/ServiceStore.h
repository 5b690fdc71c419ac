#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"

struct sqlite3;

namespace devserver {

// A holder the service has enrolled on a device, with the keys and counters it issued.
// The service keeps the PIN itself: it must compute the same transaction MAC as the
// device to check a signature.
struct EnrolledUser {
    std::string nationalId;
    std::string mobileNumber;
    std::string commonName;
    // The holder's service id.
    std::string dazodozId;
    std::string customerId;
    std::string npsAccount;
    Bytes serialNumber;
    Bytes keySetId;
    Bytes basisKey;
    Bytes challengeBindingKey;
    Bytes challengeRequestKey;
    std::string expiryDate;
    Bytes smsSessionId;
    Bytes smsSessionData;
    std::string pin;
    // The last counter values the device used; the device starts at 1.
    std::int64_t requestCounter = 1;
    std::int64_t sequenceNumber = 1;
    std::int32_t pinTries = 0;
    std::int32_t productId = 0;
    Bytes hardwareId;
    std::string pushToken;
    // The Touch ID token the device signs with instead of the PIN; empty when none was issued.
    Bytes fingerprintToken;
};

// A challenge the service issued in an establish-session reply. It is good for one signed
// operation of the device whose serial number it names, at the sequence number that
// session bound.
struct IssuedChallenge {
    Bytes challengeId;
    Bytes serialNumber;
    Bytes challenge;
    std::int64_t sequenceNumber = 0;
    bool used = false;
};

// An enrolment by short code between the short-code request and the activation.
struct PendingEnrolment {
    std::string nationalId;
    std::string mobileNumber;
    // The code sent by SMS, as hexadecimal text.
    std::string shortCode;
    // The session key of the short-code request: the device masks the code with it.
    Bytes sessionKey;
    std::int32_t failedTries = 0;
};

// An enrolment that another app started (the identification road).
struct ByAppEnrolment {
    std::string requestId;
    std::string pse;
    // Set once the holder identified in the other app: the value that app hands back.
    std::string pe;
    std::string nationalId;
    std::string mobileNumber;
    std::string commonName;
    // Set once the device asked for its short code.
    std::string dazodozId;
    std::string activationCode;
    std::int32_t failedTries = 0;
};

// A 2cc assignment the service holds for a holder: an identification, a payment or an
// SSID signing, announced to the device by a sealed payload or found by the device itself.
struct Assignment {
    // The sign-request types of an assignment.
    static constexpr std::int64_t kIdentification = 2;
    static constexpr std::int64_t kPayment = 3;
    static constexpr std::int64_t kSsid = 4;
    // Expired: let run out before its time (devserver --expire); one whose time ran out by
    // itself stays Pending, and is refused as expired all the same.
    enum class State { Pending = 0, Approved = 1, Cancelled = 2, Expired = 3 };
    // How the holder answered; kept once the assignment is closed.
    enum class Answer { None = 0, HolderPin = 1, FingerprintToken = 2, PlaceholderPin = 3 };

    std::string requestId;
    std::string nationalId;
    std::int64_t type = kIdentification;
    // What the device shows, and the merchant's challenge every signature covers.
    std::string text;
    std::string challenge;
    // The reference of the assignment's source message: an answer must name it.
    std::string reference;
    std::int64_t amount = 0;
    std::string currency;
    // SSID assignments: the data to be signed and the challenge the plaintext is mixed with.
    Bytes dtbs;
    Bytes ssidChallenge;
    std::int32_t policy3d = 0;
    std::string controlCode;
    // The sealed payload's contents: the 2cc request key and the 2cc session id.
    Bytes requestKey;
    Bytes sessionId;
    // The challenge of the last establish session that named the assignment: the answer
    // must be signed over it.
    Bytes challengeId;
    // Seconds since 1970.
    std::int64_t expiresAt = 0;
    State state = State::Pending;
    Answer answer = Answer::None;
    // The text the answer's challenge hashed, and the card code a payment carried.
    std::string challengeText;
    std::string cvc2;
    Bytes encryptedCvc;
    Bytes cvcEncryptionKey;
};

// The service's state: in memory for tests, in an SQLite file of its own when it runs as
// a program, so that a device enrolled today is known tomorrow. Every value is bound as a
// statement parameter. Not thread-safe: the service serialises its calls.
class ServiceStore {
  public:
    static std::unique_ptr<ServiceStore> inMemory();
    // Opens or creates the file (mode 0600); none, with the reason in `error`, when it
    // cannot be opened or is not a store of this service.
    static std::unique_ptr<ServiceStore> openFile(const std::filesystem::path& file,
                                                  std::string& error);
    // Takes over an open connection; only the factories above can make the pass.
    class Adopt {
        friend class ServiceStore;
        Adopt() = default;
    };
    ServiceStore(Adopt, sqlite3* db);
    ~ServiceStore();
    ServiceStore(const ServiceStore&) = delete;
    ServiceStore& operator=(const ServiceStore&) = delete;

    // Holds one transaction over every write made while it lives, so that the writes of one
    // exchange reach the file in one commit, made by commit() before the exchange answers.
    // What is not committed when the scope ends is undone. A scope opened inside another
    // joins it. A write that fails is undone on its own; the others stand.
    class Transaction {
      public:
        explicit Transaction(ServiceStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // Whether the writes are held in a transaction, this scope's own or the one it
        // joined. False when none could begin (another program kept the write past the
        // busy wait): the exchange must then write nothing.
        bool held() const { return joined_ || began_; }
        // Commits the transaction this scope began; a joined one commits with its owner.
        // False when there is none, or when the commit fails: everything is then undone.
        bool commit();

      private:
        sqlite3* const db_;
        const bool joined_;
        const bool began_;
        bool ended_ = false;
    };

    // How many transactions this store committed: each costs the file a sync.
    std::int64_t commits() const { return commits_; }
    // The next commit fails and is undone, as a full disk would make it.
    void failNextCommitForTesting() { failNextCommit_ = true; }
    // Every write to `table` fails from now on, as a full disk would make one; an empty name
    // lets every write through again.
    void refuseWritesForTesting(std::string table);

    // Stores the user, replacing one with the same national id or service id.
    bool putUser(const EnrolledUser& user);
    std::optional<EnrolledUser> userByNationalId(const std::string& nationalId);
    std::optional<EnrolledUser> userByDazodozId(const std::string& dazodozId);
    std::optional<EnrolledUser> userBySerialNumber(ByteView serialNumber);
    std::vector<EnrolledUser> users();
    // Forgets the user with that national id, as a service that ended their activation
    // does; true when there was none to forget too.
    bool removeUser(const std::string& nationalId);

    // One pending enrolment per national id: a new short code replaces the old one.
    bool putPendingEnrolment(const PendingEnrolment& enrolment);
    std::optional<PendingEnrolment> pendingEnrolment(const std::string& nationalId);
    bool removePendingEnrolment(const std::string& nationalId);

    // Challenges by id; a used challenge stays known, so that a replay is recognised.
    bool putChallenge(const IssuedChallenge& challenge);
    std::optional<IssuedChallenge> challenge(ByteView challengeId);

    bool putByAppEnrolment(const ByAppEnrolment& enrolment);
    std::optional<ByAppEnrolment> byAppEnrolment(const std::string& requestId);
    std::optional<ByAppEnrolment> byAppEnrolmentByPse(const std::string& pse);
    std::optional<ByAppEnrolment> byAppEnrolmentByDazodozId(const std::string& dazodozId);
    bool removeByAppEnrolment(const std::string& requestId);

    // Assignments by request id; a closed one stays known, so that a second answer is refused.
    bool putAssignment(const Assignment& assignment);
    std::optional<Assignment> assignment(const std::string& requestId);
    // The holder's assignment announced with `sessionId`.
    std::optional<Assignment> assignmentBySession(const std::string& nationalId,
                                                  ByteView sessionId);

    // A holder's wallet, kept as the text Wallet.h writes; none before the first write.
    bool putWalletState(const std::string& nationalId, const std::string& state);
    std::optional<std::string> walletState(const std::string& nationalId);

    // Merchants' requests that wait for an answer, each kept as the text the identification
    // service writes, so that they outlive a restart of the service.
    bool putPlacedRequest(const std::string& requestId, const std::string& record);
    bool removePlacedRequest(const std::string& requestId);
    std::vector<std::string> placedRequestRecords();

    class Statement;

  private:
    static std::unique_ptr<ServiceStore> open(const std::string& name, std::string& error);
    bool createSchema(std::string& error);
    bool addTables(std::string& error);
    std::vector<EnrolledUser> selectUsers(const char* where,
                                          const std::function<void(Statement&)>& bind);
    std::vector<ByAppEnrolment> selectByApp(const char* where, const std::string& value);
    std::vector<Assignment> selectAssignments(const char* where,
                                              const std::function<void(Statement&)>& bind);

    sqlite3* db_;
    std::int64_t commits_ = 0;
    bool failNextCommit_ = false;
    std::string refusedTable_;
};

}  // namespace devserver
