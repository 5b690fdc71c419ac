#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// Closes a 2cc assignment of the SSID kind: the signed approval or cancellation with
// the assignment's request id and the device's MID id.
class VazaSSIDCommitReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 154;
    VazaSSIDCommitReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> requestId2cc;
    std::optional<Bytes> midId;  // hexadecimal text of the MID serial number
    bool cancelTransaction = false;

    // "reqId: <id>, midId: <id>, cancel: 0|1, signedMsg: <n> bytes": the signed message
    // is told by its length only.
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override;
};

// No fields: its arrival is the answer.
class VazaSSIDCommitRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 155;
    VazaSSIDCommitRespMsg() : VazaMsg(kType) {}
};

// The same pair for the SSPKI kind. Nothing sends it, and its reply is deliberately
// not in the reply-type table.
class VazaSSPKICC2CommitReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 144;
    VazaSSPKICC2CommitReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<std::string> requestId2cc;
    std::optional<Bytes> midId;
    bool cancelTransaction = false;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaSSPKICC2CommitRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 145;
    VazaSSPKICC2CommitRespMsg() : VazaMsg(kType) {}
};

// Adds the replies of this group to the reply-type table.
void registerCommitReplies(VazaMsgCreator::Registry& registry);
