// The sanitizer a build carries, one macro each: GCC names them with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang (before 18) only
// through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAVRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRA_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TAVRA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVRA_THREAD_SANITIZER 1
#endif
#endif
