// The options every test program of the sanitizer tree starts with; ASAN_OPTIONS adds to
// them and overrides them.
//
// The allocator hands memory freed a while ago back to the system every few seconds, from
// whichever thread frees next, holding the lock of that block size while it does. On a
// busy machine that took seconds at a time; a test's HTTP client worker held there between
// its connection and its TLS hello, or between the hello and its request, sat past the
// in-process service's ten-second wait, and the service closed the connection under it.
// The memory stays with the program instead: a test program holds some more of it.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAZ_HAS_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define VAZ_HAS_ASAN 1
#endif

#ifdef VAZ_HAS_ASAN
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1";
}
#endif
