// Which sanitizer a test program is built with, as g++ says it (__SANITIZE_ADDRESS__) and as
// clang does (__has_feature): TAMSEL_TEST_ASAN and TAMSEL_TEST_TSAN are 1 or 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAMSEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMSEL_TEST_ASAN 1
#endif
#endif
#ifndef TAMSEL_TEST_ASAN
#define TAMSEL_TEST_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define TAMSEL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMSEL_TEST_TSAN 1
#endif
#endif
#ifndef TAMSEL_TEST_TSAN
#define TAMSEL_TEST_TSAN 0
#endif
