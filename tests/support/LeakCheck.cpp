#include "LeakCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VAZ_HAS_LSAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define VAZ_HAS_LSAN 1
#endif

#ifdef VAZ_HAS_LSAN
#include <sanitizer/lsan_interface.h>

// fontconfig keeps its font caches in files it maps into memory, where the check does not
// look for pointers; it frees them at exit, so that only a check in the middle of a
// program sees them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

class LeakCheckAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (told_ || __lsan_do_recoverable_leak_check() == 0) return;
        // A check stops every thread wherever it is: one in the middle of freeing a
        // structure (the HTTP client's worker closing a connection) leaves parts that
        // nothing points to for a moment. What is still unreachable once the threads have
        // gone on is a leak.
        std::cerr << "LeakSanitizer found unreachable memory after " << test.test_suite_name()
                  << "." << test.name() << "; checking again once other threads have gone on\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (__lsan_do_recoverable_leak_check() == 0) {
            std::cerr << "The second check finds none: that memory was on its way to be freed\n";
            return;
        }
        // Once leaked, memory stays leaked: later checks would only repeat this report.
        told_ = true;
        std::cerr << "LEAK: the memory reported above was left unreachable by the test "
                  << test.test_suite_name() << "." << test.name()
                  << " (or, where it holds nothing of that test, by one before it that ran "
                     "in this program); the program's end fails on it\n";
    }

    bool told_ = false;
};

}  // namespace
#endif

void checkLeaksAfterEachTest() {
#ifdef VAZ_HAS_LSAN
    static const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new LeakCheckAfterEachTest);
        return true;
    }();
    (void)installed;
#endif
}
