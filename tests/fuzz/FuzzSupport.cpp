#include "FuzzSupport.h"

#include "PlatformLog.h"
#include "VAZLogger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VAZLogger::initialize();
    VAZLogger::setLogLevel(0);
    PlatformLog::setSinkForTesting([](const std::string&) {});
    if (fuzzTargetSetUp) fuzzTargetSetUp();
    return 0;
}
