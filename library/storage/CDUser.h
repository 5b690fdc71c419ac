#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "PlatformError.h"

// The attributes of a user of the user store. Every attribute may hold no value, and
// "no value" stays apart from 0 or empty, as in the store's columns.
struct CDUserAttributes {
    // The keys and the SMS session are wiped with the attributes.
    ~CDUserAttributes();

    std::optional<std::int64_t> userID;
    std::optional<std::string> commonName;
    std::optional<std::string> mobileNumber;
    std::optional<std::string> customerID;
    std::optional<std::string> npsAccount;
    std::optional<Bytes> midSerialNumber;
    std::optional<Bytes> midKeySetID;
    std::optional<Bytes> midBasisKey;
    std::optional<Bytes> midChallengeBindingKey;
    std::optional<Bytes> midChallengeRequestKey;
    std::optional<std::string> midExpiryDate;
    std::optional<std::string> midVersionActivated;
    std::optional<std::string> midServerVersion;
    std::optional<Bytes> smsSessionData;
    std::optional<Bytes> smsSessionID;
    std::optional<std::int64_t> clientSequenceNo;
    std::optional<std::int64_t> requestCounter;
    std::optional<std::int32_t> wrongPinCounter;
    std::optional<std::string> imagePath;

    bool operator==(const CDUserAttributes&) const = default;
};

class UserStoreContext;

// A user object of the user store ("User"). It belongs to the context that fetched or
// inserted it; changes to its attributes reach the store with the context's next save.
// Objects live in std::shared_ptr; a fetch hands out the same object for the same row.
class CDUser : public CDUserAttributes {
  public:
    CDUser() = default;
    CDUser(const CDUser&) = delete;
    CDUser& operator=(const CDUser&) = delete;

    // The store's row of this object; 0 until the object's insert was saved.
    std::int64_t objectID() const { return objectID_; }
    // Whether it waits in its context to be inserted or deleted with the next save.
    bool isInserted() const { return pendingInsert_; }
    bool isDeleted() const { return pendingDelete_; }

    // "{name:value, ...}" over the attributes; keys, ids and session data show only their
    // length, so the text is safe to log.
    std::string description() const;

    // Why a key or the SMS session was refused when the object was read from the store (it
    // did not authenticate): that value then has none, and a save leaves its column as it is.
    const std::optional<PlatformError>& keyError() const { return keyError_; }

  private:
    friend class UserStoreContext;

    std::optional<PlatformError> keyError_;
    std::int64_t objectID_ = 0;
    bool pendingInsert_ = false;
    bool pendingDelete_ = false;
    // The attributes as the store holds them, to tell which objects a save must write.
    CDUserAttributes saved_;
};
