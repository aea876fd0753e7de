// binding/scheduler.cc: the process's scheduler: one lock, a list of work with parts to hand
// out in queueing order, and threads that wait on it.
#include "binding/scheduler.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace binding {

class Scheduler {
 public:
  // Never destroyed: its threads may still run while the process exits.
  static Scheduler& get() {
    static Scheduler* s = new Scheduler;
    return *s;
  }

  size_t limit() {
    std::lock_guard<std::mutex> hold(lock_);
    return limit_;
  }
  void set_limit(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    limit_ = n ? n : default_concurrency();
    wake_.notify_all();
  }

  void submit(Work& w, size_t parts, bool urgent, bool waited = false) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      w.waited_ = waited;
      w.finished_ = false;
      w.seq_ = next_seq_++;
      w.urgent_ = urgent;
      w.next_ = 0;
      w.total_ = parts;
      w.running_ = 0;
      w.outstanding_ = parts;
      list(w);
      start_threads(parts);
      wake(parts);
    }
    run_here();
  }

  void add(Work& w, size_t more) {
    if (more == 0) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      w.total_ += more;
      w.outstanding_ += more;
      if (!w.listed_) list(w);
      start_threads(more);
      wake(more);
      if (helpers_) helped_.notify_all();
    }
    run_here();
  }

  // The calling thread takes parts of `w` while it has any to hand out.
  void help(Work& w) {
    std::unique_lock<std::mutex> hold(lock_);
    while (w.next_ < w.total_) run_one(w, hold);
  }

  // Runs parts of waited work `w` on this thread whenever it has any to hand out, until its
  // done() has returned.
  void help_until_finished(Work& w) {
    std::unique_lock<std::mutex> hold(lock_);
    ++helpers_;
    while (!w.finished_) {
      if (w.next_ < w.total_) {
        run_one(w, hold);
      } else {
        helped_.wait(hold, [&] { return w.finished_ || w.next_ < w.total_; });
      }
    }
    --helpers_;
  }

 private:
  Scheduler() : limit_(default_concurrency()) {}

  // Under the lock. Ready work stays in queueing order.
  void list(Work& w) {
    auto at = std::lower_bound(ready_.begin(), ready_.end(), w.seq_,
                               [](const Work* a, uint64_t seq) { return a->seq_ < seq; });
    ready_.insert(at, &w);
    w.listed_ = true;
  }
  void unlist(Work& w) {
    ready_.erase(std::find(ready_.begin(), ready_.end(), &w));
    w.listed_ = false;
  }

  // Under the lock: urgent work first, then the earliest work with no part running (every job
  // gets a thread before any gets a second), then the earliest.
  Work* pick() {
    Work* idle = nullptr;
    for (Work* w : ready_) {
      if (w->urgent_) return w;
      if (!idle && w->running_ == 0) idle = w;
    }
    if (idle) return idle;
    return ready_.empty() ? nullptr : ready_.front();
  }

  // Under the lock, which it releases while the part runs.
  void run_one(Work& w, std::unique_lock<std::mutex>& hold) {
    const size_t part = w.next_++;
    if (w.next_ == w.total_) unlist(w);
    ++w.running_;
    hold.unlock();
    w.run_part(part);
    hold.lock();
    --w.running_;
    if (--w.outstanding_ == 0) {
      const bool waited = w.waited_;  // otherwise done() may free it
      hold.unlock();
      w.done();
      hold.lock();
      if (waited) {
        w.finished_ = true;
        helped_.notify_all();
      }
    }
  }

  // Under the lock. Threads over a lowered limit wait on the same condition and would swallow a
  // single wake-up.
  void wake(size_t parts) {
    if (parts == 1 && threads_ <= limit_)
      wake_.notify_one();
    else
      wake_.notify_all();
  }

#ifdef GIFSMITH_NO_THREADS
  // A build without threads (WebAssembly): the queueing thread runs every part before it
  // returns, parts added meanwhile included; results still reach JavaScript through the
  // environment's thread-safe function, from its event loop.
  void run_here() {
    if (running_here_) return;  // a part queueing more: the loop below takes them
    running_here_ = true;
    std::unique_lock<std::mutex> hold(lock_);
    while (Work* w = pick()) run_one(*w, hold);
    running_here_ = false;
  }
  void start_threads(size_t) {}
  bool running_here_ = false;
#else
  void run_here() {}

  // Under the lock: threads for `parts` new parts, as far as the limit allows.
  void start_threads(size_t parts) {
    while (threads_ < limit_ && idle_ < parts) {
      const size_t index = threads_;
      try {
        std::thread([this, index] { loop(index); }).detach();
      } catch (...) {
        break;  // the threads already running take the work
      }
      ++threads_;
      ++idle_;  // counted idle until it takes a part
    }
  }

  void loop(size_t index) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      Work* w = index < limit_ ? pick() : nullptr;
      if (!w) {
        wake_.wait(hold);
        continue;
      }
      --idle_;
      run_one(*w, hold);
      ++idle_;
    }
  }
#endif

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable helped_;  // threads in help_until_finished
  size_t helpers_ = 0;
  std::vector<Work*> ready_;  // work with parts to hand out, in queueing order
  uint64_t next_seq_ = 0;
  size_t limit_;
  [[maybe_unused]] size_t threads_ = 0;  // (a build without threads starts none)
  [[maybe_unused]] size_t idle_ = 0;     // threads not running a part
};

size_t default_concurrency() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

size_t concurrency() { return Scheduler::get().limit(); }
void set_concurrency(size_t n) { Scheduler::get().set_limit(n); }

void submit(Work& work, size_t parts) { Scheduler::get().submit(work, parts ? parts : 1, false); }
void add_parts(Work& work, size_t more) { Scheduler::get().add(work, more); }

void run_and_wait(Work& work, size_t parts) {
  Scheduler& s = Scheduler::get();
  s.submit(work, parts ? parts : 1, false, true);
  s.help_until_finished(work);
}

namespace {

// Pieces small enough that a thread busy elsewhere holds up little, large enough that handing
// them out costs nothing against the copy.
constexpr size_t kPiece = size_t{1} << 20;
constexpr size_t kParallelCopy = size_t{16} << 20;

struct CopyWork : Work {
  struct Piece {
    uint8_t* to;
    const uint8_t* from;
    size_t size;
  };
  std::vector<Piece> pieces;
  std::mutex lock;
  std::condition_variable finished;
  bool all_done = false;

  void run_part(size_t i) override { std::memcpy(pieces[i].to, pieces[i].from, pieces[i].size); }
  void done() override {
    std::lock_guard<std::mutex> hold(lock);
    all_done = true;
    finished.notify_all();
  }
};

}  // namespace

void copy_parallel(const CopySpan* spans, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += spans[i].size;
  // Below kParallelCopy a thread woken to help arrives when the copy is nearly done.
  if (total < kParallelCopy || concurrency() < 2) {
    for (size_t i = 0; i < count; ++i) {
      if (spans[i].size) std::memcpy(spans[i].to, spans[i].from, spans[i].size);
    }
    return;
  }
  CopyWork w;
  w.pieces.reserve(total / kPiece + count);
  for (size_t i = 0; i < count; ++i) {
    for (size_t at = 0; at < spans[i].size; at += kPiece) {
      const size_t n = std::min(kPiece, spans[i].size - at);
      w.pieces.push_back({spans[i].to + at, spans[i].from + at, n});
    }
  }
  Scheduler& s = Scheduler::get();
  s.submit(w, w.pieces.size(), true);
  s.help(w);
  std::unique_lock<std::mutex> hold(w.lock);
  w.finished.wait(hold, [&] { return w.all_done; });
}

}  // namespace binding
