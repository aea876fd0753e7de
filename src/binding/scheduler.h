// binding/scheduler.h: the threads the addons' asynchronous work runs on, apart from libuv's
// pool, so that a long job never holds a thread that fs, dns, crypto or zlib need. One set of
// threads serves the whole process (every environment, main thread and workers), as many as
// concurrency() allows: by default the processors this process may run on.
//
// Work is cut into parts that each run to completion: no part waits for another. A piece of
// work may add parts while one of its own runs (a serial step releasing the independent steps
// it made possible). A free thread takes the next part of the earliest work that has no part
// running, or else of the earliest work: one long job alone uses every thread, a short one
// queued behind it starts at the next free thread, and many jobs finish in about the order
// they came, the earliest taking the threads the others leave.
#pragma once

#include <cstddef>
#include <cstdint>

namespace binding {

class Scheduler;

class Work {
 public:
  virtual ~Work() = default;
  // A scheduler thread (or the queueing thread, helping). Must not throw.
  virtual void run_part(size_t part) = 0;
  // Once every part has run, on the thread that ran the last. The scheduler does not touch
  // the work afterwards, so this may free it.
  virtual void done() = 0;

 private:
  friend class Scheduler;
  uint64_t seq_ = 0;
  size_t next_ = 0;         // the next part to hand out
  size_t total_ = 0;        // parts added so far
  size_t running_ = 0;      // parts running now
  size_t outstanding_ = 0;  // parts added and not yet finished
  bool urgent_ = false;     // before any other work (a copy the main thread waits for)
  bool listed_ = false;     // in the ready list
  bool waited_ = false;     // run_and_wait's: finished_ is set once done() has returned
  bool finished_ = false;
};

// The number of threads our work may use: n > 0 sets it, 0 restores the default. Threads are
// started when work needs them and stay; those over a lowered limit take no more parts.
size_t concurrency();
void set_concurrency(size_t n);
// The processors this process may run on, at least 1.
size_t default_concurrency();

// Queues `parts` parts (at least 1) of `work`, which must outlive them.
void submit(Work& work, size_t parts);
// From a running part of `work`: `more` parts more.
void add_parts(Work& work, size_t more);

// Runs `parts` parts of `work` (at least 1, and those its parts add) on the scheduler's threads,
// the calling thread taking parts too whenever there are any to hand out, and returns once the
// last has finished and work.done() has returned. For a synchronous call whose work is cut into
// parts: its thread waits as it would doing the work alone, and the others shorten the wait.
void run_and_wait(Work& work, size_t parts);

// Copies each source to its destination, cut into pieces that free threads copy alongside
// the calling thread; returns once every byte is copied. For the main thread's copies of a
// caller's buffers, which must be made before the call returns.
struct CopySpan {
  uint8_t* to;
  const uint8_t* from;
  size_t size;
};
void copy_parallel(const CopySpan* spans, size_t count);

}  // namespace binding
