// Worker processes that each take tasks from the parent, one after another,
// and answer each with one message: how kestravo-tree converts tables side
// by side while the library keeps its process-wide areas. One
// implementation per host: posix/host_workers.cc (fork and pipes).
//
// Once workers are started, an ending signal that reaches the parent (one
// of ENDING_SIGNALS that is not ignored) is passed to every worker; the
// parent waits for them to remove their unfinished outputs and end,
// removes its own, and ends as the signal does. A worker handles the
// ending signals as a run does.
#ifndef KESTRAVO_PLATFORM_HOST_WORKERS_H
#define KESTRAVO_PLATFORM_HOST_WORKERS_H

#include <functional>
#include <string>
#include <vector>

// What a worker does with one task: its answer.
using WORKER_BODY = std::function<std::string(const std::string& task)>;

// The most workers a pool holds.
constexpr int MOST_WORKERS = 256;

class WORKER_POOL {
 public:
  WORKER_POOL() = default;
  // Ends the task pipes and waits for every worker to end.
  ~WORKER_POOL();
  WORKER_POOL(const WORKER_POOL&) = delete;
  WORKER_POOL& operator=(const WORKER_POOL&) = delete;

  // Starts up to count workers (at most MOST_WORKERS), each running body
  // for each task it is sent until its task pipe ends, then ending with
  // exit code 0 through the platform. Returns how many started.
  int start(int count, const WORKER_BODY& body);
  // Sends a task to a worker that is not busy; false when the worker has
  // ended.
  bool send(int worker, const std::string& task);

  enum class EVENT { ANSWER, ENDED, TIMEOUT };
  // Waits at most `milliseconds` for a worker's answer (*answer) or its end
  // (*end_status: its exit code, or 128 + N for signal N). *worker says
  // which.
  EVENT wait(int milliseconds, int* worker, std::string* answer, int* end_status);

 private:
  struct WORKER {
    int process = -1;
    int tasks = -1;    // the parent's end of the task pipe
    int answers = -1;  // the parent's end of the answer pipe
  };
  // Reaps a worker whose answers ended; its end status.
  int reap(WORKER* worker);
  std::vector<WORKER> workers_;
};

#endif
