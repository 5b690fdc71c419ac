#pragma once

#include <optional>
#include <string>

#include "QXSAccount.h"

// What the server last said about the user's session, shared by the whole process:
// logged in or not, PIN blocked or not, which accounts the user holds, and the pending
// 2cc assignment. The enrolment check fills it from the establish-session reply; screens
// read it and set some of it themselves. A value stays until the next writer replaces it,
// and a writer that has no value for a field clears it.
//
// Main thread only. There is one record: it cannot be copied, so every holder of
// sharedInstance() sees the same values.
class RequestInstance {
  public:
    // The shared record, created on first use with every flag false and no accounts,
    // assignment or request id.
    static RequestInstance& sharedInstance();

    bool isLoggedIn() const { return isLoggedIn_; }
    void setIsLoggedIn(bool value) { isLoggedIn_ = value; }
    bool isPinBlocked() const { return isPinBlocked_; }
    void setIsPinBlocked(bool value) { isPinBlocked_ = value; }
    bool hasQxAccount() const { return hasQxAccount_; }
    void setHasQxAccount(bool value) { hasQxAccount_ = value; }
    bool hasDivoAccount() const { return hasDivoAccount_; }
    void setHasDivoAccount(bool value) { hasDivoAccount_ = value; }
    // The operator's own account as last reported.
    const std::optional<QXSAccount>& qxAccount() const { return qxAccount_; }
    void setQxAccount(std::optional<QXSAccount> account) { qxAccount_ = std::move(account); }
    // The Divo payment account as last reported.
    const std::optional<QXSAccount>& divoAccount() const { return divoAccount_; }
    void setDivoAccount(std::optional<QXSAccount> account) { divoAccount_ = std::move(account); }
    // The account information must be fetched again before it is shown.
    bool shouldUpdateAccountInfo() const { return shouldUpdateAccountInfo_; }
    void setShouldUpdateAccountInfo(bool value) { shouldUpdateAccountInfo_ = value; }
    // The pending 2cc assignment as JSON text.
    const std::optional<std::string>& assignmentJson() const { return assignmentJson_; }
    void setAssignmentJson(std::optional<std::string> json) { assignmentJson_ = std::move(json); }
    // The id of the pending 2cc request.
    const std::optional<std::string>& requestId() const { return requestId_; }
    void setRequestId(std::optional<std::string> id) { requestId_ = std::move(id); }

    // The class name, the logged-in and PIN-blocked flags and the two accounts (card
    // numbers masked by the accounts' own descriptions).
    std::string description() const;

    // Back to the values of a new record, for a test that starts from a fresh process.
    void resetForTesting();

    RequestInstance(const RequestInstance&) = delete;
    RequestInstance& operator=(const RequestInstance&) = delete;

  private:
    RequestInstance() = default;

    bool isLoggedIn_ = false;
    bool isPinBlocked_ = false;
    bool hasQxAccount_ = false;
    bool hasDivoAccount_ = false;
    std::optional<QXSAccount> qxAccount_;
    std::optional<QXSAccount> divoAccount_;
    bool shouldUpdateAccountInfo_ = false;
    std::optional<std::string> assignmentJson_;
    std::optional<std::string> requestId_;
};
