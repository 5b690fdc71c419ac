#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"

// How the HTTP transport hands the outcome of one exchange back to its caller. Every
// operation is called on the main thread.
class QXSCommunication {
  public:
    virtual ~QXSCommunication() = default;

    // The outcome: on success the whole reply body (whatever the HTTP status) and
    // `responseOk` true; on failure no bytes and false. `requestType` is the exchange
    // type the caller gave when it sent.
    virtual void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                                       bool responseOk) = 0;

    // A send has started.
    virtual void ShowWaitScreen(std::int32_t requestType) = 0;

    // Part of the protocol; the transport never calls it.
    virtual void UpdateWaitScreenMessage(const std::string& message) = 0;
};
