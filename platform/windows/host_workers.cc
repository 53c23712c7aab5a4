// WORKER_POOL on Windows. A process cannot be forked, so each worker is the
// program itself started again by CreateProcessW with WORKER_SWITCH, its
// tasks on its standard input and its answers on its standard output, both
// pipes; its standard error is the parent's. A thread of the parent reads
// each worker's answers and, when they end, its exit code, and queues them
// for wait. The messages are those of the POSIX pool: a length of 8 bytes,
// low byte first, then the bytes.
//
// An ending event (Ctrl-C, Ctrl-Break, the closing of the console) reaches
// every process of the console; the parent's handler also sets the ending
// event that each worker watches on a thread of its own (its handle after
// the switch's arguments), so that a worker the console event does not
// reach removes its unfinished outputs and ends too. The parent waits for
// every worker before its own handler goes on.
#include "platform/host_workers.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/windows/code_page.h"

namespace {

// What a worker's reading thread found.
struct FOUND {
  int worker;
  bool is_answer;
  std::string answer;
  int end_status;
};

// The processes the console handler waits for: a fixed record, and the
// event that has them end.
HANDLE worker_processes[MOST_WORKERS];
volatile LONG worker_count = 0;
HANDLE ending_event = nullptr;

bool write_all(HANDLE pipe, const char* data, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    DWORD chunk = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count);
    if (!WriteFile(pipe, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    count -= written;
  }
  return true;
}

bool read_all(HANDLE pipe, char* data, size_t count) {
  while (count > 0) {
    DWORD got = 0;
    DWORD chunk = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count);
    if (!ReadFile(pipe, data, chunk, &got, nullptr) || got == 0) return false;
    data += got;
    count -= got;
  }
  return true;
}

bool write_message(HANDLE pipe, const std::string& message) {
  char length[8];
  uint64_t size = message.size();
  for (char& byte : length) {
    byte = static_cast<char>(size & 0xff);
    size >>= 8;
  }
  return write_all(pipe, length, sizeof length) && write_all(pipe, message.data(), message.size());
}

// The longest message read, as on POSIX: a length that is no length never
// sizes a buffer.
constexpr uint64_t LONGEST_MESSAGE = uint64_t{1} << 24;

bool read_message(HANDLE pipe, std::string* message) {
  unsigned char length[8];
  if (!read_all(pipe, reinterpret_cast<char*>(length), sizeof length)) return false;
  uint64_t size = 0;
  for (int index = 7; index >= 0; --index) size = size << 8 | length[index];
  if (size > LONGEST_MESSAGE) return false;
  message->resize(size);
  return size == 0 || read_all(pipe, &(*message)[0], size);
}

// Runs first of the console handlers: has every worker end, waits for
// them, and lets the handler of prepare_host_process end the parent.
BOOL WINAPI end_workers_first(DWORD) {
  if (ending_event) SetEvent(ending_event);
  for (LONG index = 0; index < worker_count; ++index) WaitForSingleObject(worker_processes[index], 10000);
  return FALSE;
}

// The program's own path, wide.
std::wstring program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// One argument of a command line, quoted as the run-time reads it back.
std::wstring quoted(const std::wstring& argument) {
  std::wstring text = L"\"";
  size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    text.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    text += c;
  }
  text.append(slashes * 2, L'\\');
  return text + L"\"";
}

// The worker's watch: when the parent sets the ending event, the
// unfinished outputs go (after a commit under way), the record held until
// the end, and the worker ends as an interrupted run does.
void watch_ending(HANDLE event) {
  std::thread([event] {
    if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) return;
    remove_unfinished_outputs_and_hold();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  }).detach();
}

}  // namespace

struct WORKER_POOL::WINDOWS_WORKERS {
  struct WORKER {
    HANDLE process = nullptr;
    HANDLE tasks = nullptr;  // the parent's end of the task pipe
    std::thread reader;
  };
  std::vector<WORKER> workers;
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<FOUND> found;

  void post(FOUND event) {
    std::lock_guard<std::mutex> held(lock);
    found.push_back(std::move(event));
    arrived.notify_one();
  }
  // The reading thread of a worker: each answer, then its end.
  void read_answers(int worker, HANDLE answers, HANDLE process) {
    std::string answer;
    while (read_message(answers, &answer)) post(FOUND{worker, true, std::move(answer), 0});
    CloseHandle(answers);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    post(FOUND{worker, false, "", static_cast<int>(code)});
  }
  bool start_one(const std::wstring& command_line, HANDLE error);
};

// Starts one worker: its pipes made, its ends alone inherited.
bool WORKER_POOL::WINDOWS_WORKERS::start_one(const std::wstring& command_line, HANDLE error) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE task_read, task_write, answer_read, answer_write;
  if (!CreatePipe(&task_read, &task_write, &inherited, 0)) return false;
  if (!CreatePipe(&answer_read, &answer_write, &inherited, 0)) {
    CloseHandle(task_read);
    CloseHandle(task_write);
    return false;
  }
  SetHandleInformation(task_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(answer_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = task_read;
  startup.hStdOutput = answer_write;
  startup.hStdError = error;
  PROCESS_INFORMATION started;
  std::wstring line = command_line;
  const bool is_started =
      CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started) != 0;
  CloseHandle(task_read);
  CloseHandle(answer_write);
  if (!is_started) {
    CloseHandle(task_write);
    CloseHandle(answer_read);
    return false;
  }
  CloseHandle(started.hThread);
  const int index = static_cast<int>(workers.size());
  workers.emplace_back();
  WORKER& worker = workers.back();
  worker.process = started.hProcess;
  worker.tasks = task_write;
  worker_processes[index] = started.hProcess;
  InterlockedIncrement(&worker_count);
  HANDLE process = started.hProcess;
  worker.reader = std::thread([this, index, answer_read, process] { read_answers(index, answer_read, process); });
  return true;
}

WORKER_POOL::WORKER_POOL() = default;

int WORKER_POOL::start(int count, const WORKER_BODY&, const std::vector<std::string>& worker_arguments) {
  if (count > MOST_WORKERS) count = MOST_WORKERS;
  if (!windows_) windows_ = std::make_unique<WINDOWS_WORKERS>();
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  if (!ending_event) ending_event = CreateEventW(&inherited, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(end_workers_first, TRUE);
  std::wstring command_line = quoted(program_path()) + L" " + quoted(L"--worker");
  for (const std::string& argument : worker_arguments) command_line += L" " + quoted(wide_text(argument));
  command_line += L" " + std::to_wstring(reinterpret_cast<uintptr_t>(ending_event));
  // The standard error the workers share with the parent, inherited.
  HANDLE error = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &error, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  while (static_cast<int>(windows_->workers.size()) < count && worker_count < MOST_WORKERS &&
         windows_->start_one(command_line, error)) {
  }
  if (error) CloseHandle(error);
  return static_cast<int>(windows_->workers.size());
}

bool WORKER_POOL::send(int worker, const std::string& task) {
  HANDLE tasks = windows_->workers[static_cast<size_t>(worker)].tasks;
  return tasks && write_message(tasks, task);
}

WORKER_POOL::EVENT WORKER_POOL::wait(int milliseconds, int* worker, std::string* answer, int* end_status) {
  if (!windows_) return EVENT::TIMEOUT;
  std::unique_lock<std::mutex> held(windows_->lock);
  if (!windows_->arrived.wait_for(held, std::chrono::milliseconds(milliseconds),
                                  [this] { return !windows_->found.empty(); }))
    return EVENT::TIMEOUT;
  FOUND event = std::move(windows_->found.front());
  windows_->found.pop_front();
  *worker = event.worker;
  if (event.is_answer) {
    *answer = std::move(event.answer);
    return EVENT::ANSWER;
  }
  // A worker whose answers ended takes no more tasks.
  HANDLE& tasks = windows_->workers[static_cast<size_t>(event.worker)].tasks;
  if (tasks) CloseHandle(tasks);
  tasks = nullptr;
  *end_status = event.end_status;
  return EVENT::ENDED;
}

WORKER_POOL::~WORKER_POOL() {
  if (!windows_) return;
  for (WINDOWS_WORKERS::WORKER& worker : windows_->workers) {
    if (worker.tasks) CloseHandle(worker.tasks);
    worker.tasks = nullptr;
  }
  for (WINDOWS_WORKERS::WORKER& worker : windows_->workers) worker.reader.join();
  // The last first, each out of the handler's record before its handle
  // goes.
  for (size_t index = windows_->workers.size(); index-- > 0;) {
    InterlockedDecrement(&worker_count);
    CloseHandle(windows_->workers[index].process);
  }
}

bool is_started_as_worker(int argc, char** argv) { return argc > 1 && std::string(argv[1]) == WORKER_SWITCH; }

void serve_worker(const WORKER_BODY& body) {
  // The ending event's handle is the last argument.
  int argc = __argc;
  if (argc > 2) watch_ending(reinterpret_cast<HANDLE>(std::strtoull(__argv[argc - 1], nullptr, 10)));
  HANDLE tasks = GetStdHandle(STD_INPUT_HANDLE), answers = GetStdHandle(STD_OUTPUT_HANDLE);
  std::string task;
  while (read_message(tasks, &task))
    if (!write_message(answers, body(task))) break;
  platform().exit(0);
  ExitProcess(0);  // not reached: every platform's exit ends the process
}
