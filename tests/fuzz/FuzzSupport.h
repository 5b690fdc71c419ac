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
            fuzzAbort();                                                                         \
        }                                                                                        \
    } while (0)

// Runs what a target asked to run before the process dies (fuzzRunBeforeAbort), then
// aborts, which libFuzzer reports with the input.
[[noreturn]] void fuzzAbort();
// One function, replacing an earlier one; also run when a sanitizer stops the process.
void fuzzRunBeforeAbort(void (*cleanUp)());

// A target that needs more than the quiet log before its first input defines this; it
// runs once, after the log is quiet.
extern "C" __attribute__((weak)) void fuzzTargetSetUp();
