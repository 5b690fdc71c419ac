/*
 * Checks the minimum header length before handing the frame to VizMessage's parser.
 */
#include "IdMsg.h"

bool IdMsg::parseMessage() {
    if (getMessageLength() < kHeaderLength) return false;
    return VizMessage::parseMessage();
}
