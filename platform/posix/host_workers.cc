#include "platform/host_workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/host_files.h"
#include "platform/host_process.h"
#include "platform/platform.h"
#include "platform/posix/ending_signals.h"

namespace {

// The workers the parent's signal handler passes a signal to: a fixed
// record, read by the handler alone.
volatile sig_atomic_t worker_count = 0;
pid_t worker_processes[MOST_WORKERS];

// Only async-signal-safe calls: the signal to each worker, the wait for
// each, then the end of every ending signal.
extern "C" void end_workers_by_signal(int signal_number) {
  for (int index = 0; index < worker_count; ++index) ::kill(worker_processes[index], signal_number);
  for (int index = 0; index < worker_count; ++index)
    while (::waitpid(worker_processes[index], nullptr, 0) < 0 && errno == EINTR) {
    }
  end_as_signal_does(signal_number);
}

void ending_signal_set(sigset_t* set) {
  sigemptyset(set);
  for_each_ending_signal([&](int signal_number) { sigaddset(set, signal_number); });
}

// Takes an ended worker out of the handler's record, so that no signal
// reaches a process that took its number since.
void forget_worker(pid_t process) {
  sigset_t ending, held;
  ending_signal_set(&ending);
  sigprocmask(SIG_BLOCK, &ending, &held);
  for (int index = 0; index < worker_count; ++index) {
    if (worker_processes[index] != process) continue;
    worker_processes[index] = worker_processes[worker_count - 1];
    worker_count = worker_count - 1;
    break;
  }
  sigprocmask(SIG_SETMASK, &held, nullptr);
}

// Has the parent's ending signals, where they are not ignored, end the
// workers first.
void pass_ending_signals() {
  struct sigaction action = {};
  action.sa_handler = end_workers_by_signal;
  ending_signal_set(&action.sa_mask);
  for_each_ending_signal([&](int signal_number) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &action, nullptr);
  });
}

// Reads the bytes whole; false at an end or error before them.
bool read_all(int descriptor, char* data, size_t count) {
  while (count > 0) {
    int64_t got = host_read(descriptor, data, count);
    if (got <= 0) return false;
    data += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

// A message: its length in 8 bytes, low byte first, then its bytes.
bool write_message(int descriptor, const std::string& message) {
  char length[8];
  uint64_t size = message.size();
  for (char& byte : length) {
    byte = static_cast<char>(size & 0xff);
    size >>= 8;
  }
  return host_write(descriptor, length, sizeof length) && host_write(descriptor, message.data(), message.size());
}

// The longest message read: far more than the paths of a task or the
// outcome of a table hold, so that a length that is no length (the other
// end cut in its middle) never sizes a buffer.
constexpr uint64_t LONGEST_MESSAGE = uint64_t{1} << 24;

bool read_message(int descriptor, std::string* message) {
  unsigned char length[8];
  if (!read_all(descriptor, reinterpret_cast<char*>(length), sizeof length)) return false;
  uint64_t size = 0;
  for (int index = 7; index >= 0; --index) size = size << 8 | length[index];
  if (size > LONGEST_MESSAGE) return false;
  message->resize(size);
  return size == 0 || read_all(descriptor, &(*message)[0], size);
}

// The worker's life: the ending signals as a run has them, each task
// answered, then the end.
[[noreturn]] void serve(int tasks, int answers, const WORKER_BODY& body, const sigset_t& held) {
  prepare_host_process();
  sigprocmask(SIG_SETMASK, &held, nullptr);
  std::string task;
  while (read_message(tasks, &task))
    if (!write_message(answers, body(task))) break;
  platform().exit(0);
  _exit(0);  // not reached: every platform's exit ends the process
}

}  // namespace

WORKER_POOL::WORKER_POOL() = default;

int WORKER_POOL::start(int count, const WORKER_BODY& body, const std::vector<std::string>&) {
  if (count > MOST_WORKERS) count = MOST_WORKERS;
  pass_ending_signals();
  sigset_t ending, held;
  ending_signal_set(&ending);
  for (int started = 0; started < count; ++started) {
    int task_pipe[2], answer_pipe[2];
    if (::pipe(task_pipe) != 0) break;
    if (::pipe(answer_pipe) != 0) {
      ::close(task_pipe[0]);
      ::close(task_pipe[1]);
      break;
    }
    // No signal reaches the new worker before it handles them as a run
    // does, nor the parent before the worker is in its record.
    sigprocmask(SIG_BLOCK, &ending, &held);
    pid_t process = ::fork();
    if (process == 0) {
      for (const WORKER& other : workers_) {
        ::close(other.tasks);
        ::close(other.answers);
      }
      ::close(task_pipe[1]);
      ::close(answer_pipe[0]);
      serve(task_pipe[0], answer_pipe[1], body, held);
    }
    ::close(task_pipe[0]);
    ::close(answer_pipe[1]);
    if (process < 0) {
      ::close(task_pipe[1]);
      ::close(answer_pipe[0]);
      sigprocmask(SIG_SETMASK, &held, nullptr);
      break;
    }
    workers_.push_back(WORKER{process, task_pipe[1], answer_pipe[0]});
    worker_processes[worker_count] = process;
    worker_count = worker_count + 1;
    sigprocmask(SIG_SETMASK, &held, nullptr);
  }
  return static_cast<int>(workers_.size());
}

bool WORKER_POOL::send(int worker, const std::string& task) {
  WORKER& chosen = workers_[static_cast<size_t>(worker)];
  return chosen.tasks >= 0 && write_message(chosen.tasks, task);
}

int WORKER_POOL::reap(WORKER* worker) {
  for (int* descriptor : {&worker->tasks, &worker->answers}) {
    if (*descriptor >= 0) ::close(*descriptor);
    *descriptor = -1;
  }
  int status = 0;
  while (::waitpid(worker->process, &status, 0) < 0 && errno == EINTR) {
  }
  forget_worker(worker->process);
  worker->process = -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

WORKER_POOL::EVENT WORKER_POOL::wait(int milliseconds, int* worker, std::string* answer, int* end_status) {
  std::vector<struct pollfd> waiting;
  std::vector<int> whose;
  for (size_t index = 0; index < workers_.size(); ++index) {
    if (workers_[index].answers < 0) continue;
    waiting.push_back(pollfd{workers_[index].answers, POLLIN, 0});
    whose.push_back(static_cast<int>(index));
  }
  if (waiting.empty() || ::poll(waiting.data(), waiting.size(), milliseconds) <= 0) return EVENT::TIMEOUT;
  for (size_t index = 0; index < waiting.size(); ++index) {
    if (waiting[index].revents == 0) continue;
    *worker = whose[index];
    WORKER& chosen = workers_[static_cast<size_t>(*worker)];
    if (read_message(chosen.answers, answer)) return EVENT::ANSWER;
    *end_status = reap(&chosen);
    return EVENT::ENDED;
  }
  return EVENT::TIMEOUT;
}

WORKER_POOL::~WORKER_POOL() {
  for (WORKER& worker : workers_) {
    if (worker.tasks >= 0) ::close(worker.tasks);
    worker.tasks = -1;
  }
  for (WORKER& worker : workers_)
    if (worker.process >= 0) reap(&worker);
}

bool is_started_as_worker(int, char**) { return false; }

void serve_worker(const WORKER_BODY& body) {
  sigset_t held;
  sigprocmask(SIG_SETMASK, nullptr, &held);
  serve(STDIN_FILENO, STDOUT_FILENO, body, held);
}
