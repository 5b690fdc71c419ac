#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: a quiet log, so that the parsers' refusals of bad input
// cost nothing, and a check that stops the run on a broken promise.

#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

// A target that needs more than the quiet log before its first input defines this; it
// runs once, after the log is quiet.
extern "C" __attribute__((weak)) void fuzzTargetSetUp();
