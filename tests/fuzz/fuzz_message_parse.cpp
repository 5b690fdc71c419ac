// The numbered-field container and every message class that reads frames from outside:
// the generic container, the response class the frame's type code names, and the
// signing containers a sign request carries.

#include <memory>

#include "ChallengeMsg.h"
#include "CryptogramMessages.h"
#include "FuzzSupport.h"
#include "SignedMsg.h"
#include "SourceMsg.h"
#include "VazaMsgCreator.h"

namespace {

// Reads every field in every kind, as a message class might.
void readEveryField(const VizMessage& message) {
    for (std::size_t i = 0; i < message.getNumberOfFields(); ++i) {
        (void)message.getBoolFieldNumber(i);
        (void)message.getByteFieldNumber(i);
        (void)message.getIntFieldNumber(i);
        (void)message.getLongFieldNumber(i);
        (void)message.getDateFieldNumber(i);
        (void)message.getStringFieldNumber(i);
        (void)message.getFieldLength(i);
        VizMessage nested;
        (void)message.getVizFieldNumber(i, nested);
        (void)message.getVizArrayFieldNumber<VizMessage>(i);
    }
}

// A parsed message generates again, and what it generates reads back to the same frame:
// nothing read from the wire is lost or changed on the way through the properties.
template <class Message>
void checkRoundTrip(Message& parsed) {
    (void)parsed.description();
    if (!parsed.generateMessage()) return;
    const Bytes first = parsed.messageBuffer();
    Message again;
    again.setMessageBuffer(first);
    FUZZ_CHECK(again.parseMessage());
    FUZZ_CHECK(again.generateMessage());
    FUZZ_CHECK(again.messageBuffer() == first);
}

template <class Message>
void parseAs(ByteView frame) {
    Message message;
    message.setMessageBuffer(Bytes(frame.begin(), frame.end()));
    if (message.parseMessage()) checkRoundTrip(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView frame(data, size);

    VizMessage generic;
    FUZZ_CHECK(generic.initializeVizMsg(frame));
    readEveryField(generic);
    (void)generic.getBody();
    // The field list survives a generate and a parse unchanged.
    if (generic.generateMessage()) {
        VizMessage again;
        FUZZ_CHECK(again.initializeVizMsg(generic.messageBuffer()));
        FUZZ_CHECK(again.fields() == generic.fields());
    }

    if (const auto type = VizMessage::getType(frame)) {
        if (auto reply = VazaMsgCreator::createMsg(*type)) {
            reply->setMessageBuffer(Bytes(frame.begin(), frame.end()));
            if (reply->parseMessage()) {
                (void)reply->description();
                if (reply->generateMessage()) {
                    const auto regenerate = [&](const Bytes& frame) {
                        auto again = VazaMsgCreator::createMsg(*type);
                        again->setMessageBuffer(frame);
                        FUZZ_CHECK(again->parseMessage());
                        FUZZ_CHECK(again->generateMessage());
                        return again->messageBuffer();
                    };
                    // An array slot that held no element goes out as a fresh element,
                    // whose missing dates are written -1 and read back as the epoch; from
                    // the second generation on the frame stays the same.
                    const Bytes second = regenerate(reply->messageBuffer());
                    FUZZ_CHECK(regenerate(second) == second);
                }
            }
        }
    }

    parseAs<IdMsg>(frame);
    parseAs<SourceMsg>(frame);
    parseAs<ChallengeMsg>(frame);
    parseAs<SignedMsg>(frame);
    parseAs<Mid2SSIDEncodedPlaintextMsg>(frame);
    parseAs<Mid2EncodedCryptogramMsg>(frame);
    if (auto identity = IdentitySourceMsg::initWithBuffer(frame)) checkRoundTrip(*identity);
    if (auto payment = PaymentSourceMsg::initWithMessageBuffer(frame)) checkRoundTrip(*payment);
    if (auto signedMsg = SignedMsg::initWithMessageBuffer(frame)) (void)signedMsg->description();
    return 0;
}
