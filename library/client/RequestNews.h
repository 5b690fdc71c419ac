#pragma once

#include <cstdint>
#include <string>

// How often, in this run, the service has said something of a request (an assignment
// fetched naming it, an answer to it taken or refused): what a screen learnt of the request
// earlier is true to tell only while nothing has been heard of it since. Main thread only.
class RequestNews {
  public:
    // The service has just said something of `requestId`.
    static void heard(const std::string& requestId);
    // How often it has, in this run; 0 for a request never heard of.
    static std::uint64_t count(const std::string& requestId);
    static void resetForTesting();
};
