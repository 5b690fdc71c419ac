#include "FuzzSupport.h"

#include <sanitizer/common_interface_defs.h>

#include "PlatformLog.h"
#include "VAZLogger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VAZLogger::initialize();
    VAZLogger::setLogLevel(0);
    PlatformLog::setSinkForTesting([](const std::string&) {});
    if (fuzzTargetSetUp) fuzzTargetSetUp();
    return 0;
}

namespace {

void (*beforeAbort)() = nullptr;

}  // namespace

void fuzzAbort() {
    if (beforeAbort) beforeAbort();
    std::abort();
}

void fuzzRunBeforeAbort(void (*cleanUp)()) {
    beforeAbort = cleanUp;
    __sanitizer_set_death_callback(cleanUp);
}
