// ThreadSanitizer's mutex annotations for the futex-based primitives; empty
// in builds without ThreadSanitizer.
#pragma once

#include <machine/Sanitizers.h>

#if defined(TAVRA_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
// The interface names a re-entrant mutex "write_reentrant".
#define __tsan_mutex_recursive __tsan_mutex_write_reentrant
// Under ThreadSanitizer each macro forwards to the interface call of the same role, so a
// futex-based lock is reported to the tool as a mutex.
#define TSAN_MUTEX_CREATE(m, f) __tsan_mutex_create(m, f)
#define TSAN_MUTEX_DESTROY(m, f) __tsan_mutex_destroy(m, f)
#define TSAN_MUTEX_PRE_LOCK(m, f) __tsan_mutex_pre_lock(m, f)
#define TSAN_MUTEX_POST_LOCK(m, f, r) __tsan_mutex_post_lock(m, f, r)
#define TSAN_MUTEX_PRE_UNLOCK(m, f) __tsan_mutex_pre_unlock(m, f)
#define TSAN_MUTEX_POST_UNLOCK(m, f) __tsan_mutex_post_unlock(m, f)
// Release and acquire on one address pair a publishing thread with a later reader of that address.
#define TSAN_HAPPENS_BEFORE(a) __tsan_release(a)
#define TSAN_HAPPENS_AFTER(a) __tsan_acquire(a)
#else
// The flag names are defined as 0 so that callers passing them compile unchanged without the
// sanitizer.
#define __tsan_mutex_recursive 0
#define __tsan_mutex_try_lock 0
#define __tsan_mutex_try_lock_failed 0
// Each empty form still evaluates its first argument as void.
#define TSAN_MUTEX_CREATE(m, f) ((void)(m))
#define TSAN_MUTEX_DESTROY(m, f) ((void)(m))
#define TSAN_MUTEX_PRE_LOCK(m, f) ((void)(m))
#define TSAN_MUTEX_POST_LOCK(m, f, r) ((void)(m))
#define TSAN_MUTEX_PRE_UNLOCK(m, f) ((void)(m))
#define TSAN_MUTEX_POST_UNLOCK(m, f) ((void)(m))
#define TSAN_HAPPENS_BEFORE(a) ((void)(a))
#define TSAN_HAPPENS_AFTER(a) ((void)(a))
#endif
