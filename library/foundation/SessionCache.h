#pragma once

#include <optional>
#include <string>

#include "Bytes.h"

// The secrets of the server exchange in progress, shared by the whole process: the
// envelope key of the last message enciphered by any sender, the 2cc request key and
// the challenge the server issued for the current request. Main thread only; each
// field holds the most recent writer's value.
class SessionCache {
  public:
    static SessionCache& sharedCache();

    // A key that is replaced is wiped first.
    const std::optional<Bytes>& sessionKey() const { return sessionKey_; }
    void setSessionKey(std::optional<Bytes> key);
    const std::optional<Bytes>& requestKey2cc() const { return requestKey2cc_; }
    void setRequestKey2cc(std::optional<Bytes> key);
    const std::optional<Bytes>& challengeId() const { return challengeId_; }
    void setChallengeId(std::optional<Bytes> id) { challengeId_ = std::move(id); }
    const std::optional<Bytes>& challengeData() const { return challengeData_; }
    void setChallengeData(std::optional<Bytes> data) { challengeData_ = std::move(data); }

    // Names each field with its length only.
    std::string description() const;

    // Forgets (and wipes) every value, for a test that starts from a fresh process state.
    void resetForTesting();

    SessionCache(const SessionCache&) = delete;
    SessionCache& operator=(const SessionCache&) = delete;

  private:
    SessionCache() = default;
    ~SessionCache();

    std::optional<Bytes> sessionKey_;
    std::optional<Bytes> requestKey2cc_;
    std::optional<Bytes> challengeId_;
    std::optional<Bytes> challengeData_;
};
