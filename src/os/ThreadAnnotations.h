// Lock annotations that clang checks at compile time (-Wthread-safety) and
// that compile to nothing elsewhere (g++ builds the daemon). They state in
// the code what a "// guarded by mLock" comment states in words:
//
//   os::Mutex mLock;
//   int mCount GUARDED_BY(mLock);
//   void bumpLocked() REQUIRES(mLock);
//   void bump() EXCLUDES(mLock) { os::MutexLock lock(mLock); bumpLocked(); }
//
// The lock named must be a capability (os::Mutex, os/Mutex.h): the standard
// library's mutexes carry no annotations here, so fields guarded by one keep
// the comment form.
#pragma once

#if defined(__clang__)
#define ORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVANE_THREAD_ANNOTATION(x)
#endif

// On a class: objects of it are locks.
#define CAPABILITY(x) ORVANE_THREAD_ANNOTATION(capability(x))
// On a class: an object of it holds a lock from construction to destruction.
#define SCOPED_CAPABILITY ORVANE_THREAD_ANNOTATION(scoped_lockable)

// On a field: read or written only with the lock held.
#define GUARDED_BY(x) ORVANE_THREAD_ANNOTATION(guarded_by(x))
// On a pointer field: what it points to is read or written only with the lock held.
#define PT_GUARDED_BY(x) ORVANE_THREAD_ANNOTATION(pt_guarded_by(x))
// On a lock field: the order in which locks are taken.
#define ACQUIRED_BEFORE(...) ORVANE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ORVANE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// On a function: the caller holds the lock (exclusively, or at least shared).
#define REQUIRES(...) ORVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) ORVANE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// On a function: the caller does not hold the lock (the function takes it).
#define EXCLUDES(...) ORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On a function: it takes, releases or tries to take the lock.
#define ACQUIRE(...) ORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) ORVANE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) ORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ORVANE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ORVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// On a function: it fails unless the lock is held, so the analysis may assume it.
#define ASSERT_CAPABILITY(x) ORVANE_THREAD_ANNOTATION(assert_capability(x))
// On a function: it returns the lock given.
#define RETURN_CAPABILITY(x) ORVANE_THREAD_ANNOTATION(lock_returned(x))

// On a function the analysis cannot follow; say why next to it.
#define NO_THREAD_SAFETY_ANALYSIS ORVANE_THREAD_ANNOTATION(no_thread_safety_analysis)
