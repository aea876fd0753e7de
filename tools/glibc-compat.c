// Linked into the prebuilt Linux addons only (GIFSMITH_PORTABLE=1, see binding.gyp), which link
// the C++ runtime statically. The runtime this machine's compiler brings asks for a few C library
// symbols in versions newer than glibc 2.28; the linker's --wrap sends every reference to them
// here, and each is bound to the oldest version that has it, or built from older calls where
// glibc 2.28 has no such symbol at all. Nothing else in the addons depends on this file.
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The threads functions moved from libpthread into libc in glibc 2.34 and were versioned anew
// there; their first versions (x86_64: GLIBC_2.2.5, aarch64: GLIBC_2.17) are still exported.
#if defined(__x86_64__)
#define GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define GLIBC_BASE "GLIBC_2.17"
#else
#error "no base glibc version known for this architecture"
#endif

#define OLD(ret, name, params, args)                                 \
  __asm__(".symver gifsmith_old_" #name ", " #name "@" GLIBC_BASE); \
  ret gifsmith_old_##name params;                                    \
  ret __wrap_##name params;                                          \
  ret __wrap_##name params { return gifsmith_old_##name args; }

OLD(int, pthread_create, (pthread_t * t, const pthread_attr_t* a, void* (*f)(void*), void* arg),
    (t, a, f, arg))
OLD(int, pthread_join, (pthread_t t, void** r), (t, r))
OLD(int, pthread_detach, (pthread_t t), (t))
OLD(int, pthread_once, (pthread_once_t * o, void (*f)(void)), (o, f))
OLD(int, pthread_key_create, (pthread_key_t * k, void (*d)(void*)), (k, d))
OLD(int, __pthread_key_create, (pthread_key_t * k, void (*d)(void*)), (k, d))
OLD(int, pthread_key_delete, (pthread_key_t k), (k))
OLD(void*, pthread_getspecific, (pthread_key_t k), (k))
OLD(int, pthread_setspecific, (pthread_key_t k, const void* v), (k, v))
OLD(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
OLD(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
OLD(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
OLD(int, pthread_rwlock_unlock, (pthread_rwlock_t * l), (l))

// glibc 2.32: lets the C++ runtime skip atomics in a process with one thread. Node always has
// several, so "not single-threaded" is the truth, and always safe.
char __wrap___libc_single_threaded = 0;

// glibc 2.30: a condition wait against a chosen clock. Rebuilt over the wait against the real-time
// clock: a monotonic deadline becomes the same distance from now on the real-time clock. Callers
// (the C++ runtime's wait_until) check their own clock again after every wake-up.
int __wrap_pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock,
                                  const struct timespec* deadline);
int __wrap_pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock,
                                  const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(c, m, deadline);
  struct timespec now, real;
  if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &real) != 0) return EINVAL;
  int64_t ns = (int64_t)(deadline->tv_sec - now.tv_sec) * 1000000000 +
               (deadline->tv_nsec - now.tv_nsec) + real.tv_nsec;
  if (ns < 0) ns = 0;
  struct timespec at = {real.tv_sec + (time_t)(ns / 1000000000), (long)(ns % 1000000000)};
  return pthread_cond_timedwait(c, m, &at);
}

// glibc 2.36: random words for std::random_device, from the kernel's getrandom (Linux 3.17).
uint32_t __wrap_arc4random(void);
uint32_t __wrap_arc4random(void) {
  uint32_t v = 0;
  for (;;) {
    long got = syscall(SYS_getrandom, &v, sizeof v, 0);
    if (got == (long)sizeof v) return v;
    if (got < 0 && errno != EINTR) break;
  }
  // No getrandom (a kernel older than 3.17): mix the clock, as a last resort that never fails.
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_nsec * 2654435761u) ^ (uint32_t)t.tv_sec;
}
