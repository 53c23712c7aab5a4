// Worker processes that each take tasks from the parent, one after another,
// and answer each with one message: how kestravo-tree converts tables side
// by side while the library keeps its process-wide areas. One
// implementation per host: posix/host_workers.cc (fork and pipes),
// windows/host_workers.cc (the program started again with WORKER_SWITCH,
// its tasks on its standard input and its answers on its standard output).
// The program hands the worker its body on both hosts: to start, and, in
// a process started with the switch, to serve_worker.
//
// Once workers are started, an ending signal that reaches the parent (one
// of ENDING_SIGNALS that is not ignored) is passed to every worker; the
// parent waits for them to remove their unfinished outputs and end,
// removes its own, and ends as the signal does. A worker handles the
// ending signals as a run does. On Windows, Ctrl-C, Ctrl-Break and the
// closing of the console reach the parent and the workers alike; the
// parent also has each worker remove its unfinished outputs and end, and
// waits for them before it ends.
#ifndef KESTRAVO_PLATFORM_HOST_WORKERS_H
#define KESTRAVO_PLATFORM_HOST_WORKERS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a worker does with one task: its answer.
using WORKER_BODY = std::function<std::string(const std::string& task)>;

// The most workers a pool holds.
constexpr int MOST_WORKERS = 256;

class WORKER_POOL {
 public:
  WORKER_POOL();
  // Ends the task pipes and waits for every worker to end.
  ~WORKER_POOL();
  WORKER_POOL(const WORKER_POOL&) = delete;
  WORKER_POOL& operator=(const WORKER_POOL&) = delete;

  // Starts up to count workers (at most MOST_WORKERS), each running body
  // for each task it is sent until its task pipe ends, then ending with
  // exit code 0 through the platform. Returns how many started. Where a
  // worker is the program started again (Windows), its command line is
  // the program, WORKER_SWITCH and worker_arguments, and its main calls
  // serve_worker with the same body.
  int start(int count, const WORKER_BODY& body, const std::vector<std::string>& worker_arguments = {});
  // Sends a task to a worker that is not busy; false when the worker has
  // ended.
  bool send(int worker, const std::string& task);

  enum class EVENT { ANSWER, ENDED, TIMEOUT };
  // Waits at most `milliseconds` for a worker's answer (*answer) or its end
  // (*end_status: its exit code, or 128 + N for signal N). *worker says
  // which.
  EVENT wait(int milliseconds, int* worker, std::string* answer, int* end_status);

 private:
#ifdef _WIN32
  // The workers' processes, pipes and answers (windows/host_workers.cc).
  struct WINDOWS_WORKERS;
  std::unique_ptr<WINDOWS_WORKERS> windows_;
#else
  struct WORKER {
    int process = -1;
    int tasks = -1;    // the parent's end of the task pipe
    int answers = -1;  // the parent's end of the answer pipe
  };
  // Reaps a worker whose answers ended; its end status.
  int reap(WORKER* worker);
  std::vector<WORKER> workers_;
#endif
};

// The hidden switch, first on a worker's command line, of a worker started
// as the program again.
constexpr const char* WORKER_SWITCH = "--worker";

// True when the process is a worker that start made by starting the
// program again: argv[1] is WORKER_SWITCH, on a host that starts workers
// so (Windows). Always false on POSIX, where a worker is forked.
bool is_started_as_worker(int argc, char** argv);
// The life of a worker that is_started_as_worker: runs body for each task
// on its task pipe until the pipe ends, then ends with exit code 0
// through the platform.
[[noreturn]] void serve_worker(const WORKER_BODY& body);

#endif
