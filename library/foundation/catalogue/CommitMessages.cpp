/*
 * Gives the commit requests their field positions, the SSID request its readable text, and the
 * registry the one commit reply it should know.
 */
#include "catalogue/CommitMessages.h"

#include "TextEncoding.h"
#include "VAZLogger.h"

std::string VazaSSIDCommitReqMsg::description() const {
    // midId is held as raw bytes, so it is turned into text before it can be printed with %s.
    const std::string mid = midId ? textFromLatin1(*midId) : std::string("(null)");
    // A missing signed message shows as 0 bytes, just like an empty one.
    return formatText("reqId: %s, midId: %s, cancel: %i, signedMsg: %zu bytes",
                      requestId2cc.value_or("(null)").c_str(), mid.c_str(),
                      cancelTransaction ? 1 : 0, clientSignedMsg ? clientSignedMsg->size() : 0);
}

void VazaSSIDCommitReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.stringField(1, requestId2cc);
    map.rawField(2, midId);
    map.boolField(3, cancelTransaction);
}

void VazaSSPKICC2CommitReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.stringField(1, requestId2cc);
    map.rawField(2, midId);
    map.boolField(3, cancelTransaction);
}

void registerCommitReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaSSIDCommitRespMsg>();
}
