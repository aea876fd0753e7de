// tools/wasm/single_thread.h: forced into every C++ file of the WebAssembly build.
//
// The C++ library for wasm32-wasip1 has no threads, so <mutex>, <condition_variable> and
// <thread> declare nothing. The codec and the binding lock only to share work between
// pool threads; in this build every part of a job runs one after another on the thread that
// owns the instance, so a lock is never contended and a wait finds its condition already
// true (the copies and plans it waits for were made by earlier steps of the same thread). A
// wait whose condition is false could never end: it stops the instance instead of hanging.
// Starting a thread fails the way a system without threads fails.
#pragma once

#ifdef __cplusplus
#include <__config>

#if defined(_LIBCPP_HAS_NO_THREADS)
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

namespace std {

class mutex {
 public:
  constexpr mutex() noexcept = default;
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;
  void lock() {}
  bool try_lock() { return true; }
  void unlock() {}
};

template <class Mutex>
class unique_lock {
 public:
  explicit unique_lock(Mutex& m) : m_(&m) { m.lock(); }
  unique_lock(Mutex& m, adopt_lock_t) : m_(&m) {}
  ~unique_lock() {
    if (m_) m_->unlock();
  }
  unique_lock(const unique_lock&) = delete;
  unique_lock& operator=(const unique_lock&) = delete;
  void lock() { m_->lock(); }
  void unlock() { m_->unlock(); }

 private:
  Mutex* m_;
};

enum class cv_status { no_timeout, timeout };

class condition_variable {
 public:
  void notify_one() noexcept {}
  void notify_all() noexcept {}
  // Nothing else runs to change what the caller waits for: a wait returns at once, as a
  // spurious wake-up may, and the caller's loop looks again.
  template <class Lock>
  void wait(Lock&) {}
  template <class Lock, class Predicate>
  void wait(Lock&, Predicate ready) {
    if (!ready()) abort();
  }
  template <class Lock, class Rep, class Period>
  cv_status wait_for(Lock&, const chrono::duration<Rep, Period>&) {
    return cv_status::timeout;
  }
  template <class Lock, class Rep, class Period, class Predicate>
  bool wait_for(Lock&, const chrono::duration<Rep, Period>&, Predicate ready) {
    return ready();
  }
  template <class Lock, class Clock, class Duration, class Predicate>
  bool wait_until(Lock&, const chrono::time_point<Clock, Duration>&, Predicate ready) {
    return ready();
  }
};

class thread {
 public:
  template <class F, class... Args>
  explicit thread(F&&, Args&&...) {
    __throw_system_error(static_cast<int>(errc::resource_unavailable_try_again),
                         "no threads in this build");
  }
  void detach() {}
  void join() {}
  bool joinable() const noexcept { return false; }
  static unsigned hardware_concurrency() noexcept { return 1; }
};

namespace this_thread {
inline void yield() noexcept {}
}  // namespace this_thread

}  // namespace std
#endif
#endif
