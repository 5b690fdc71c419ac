#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"

// Every catalogue group that holds response classes adds them here, one line a group.
void registerReplyTypes(VazaMsgCreator::Registry& registry) {
    registerMessageBaseReplyTypes(registry);
}
