// What the tests need of a Windows host: none of the POSIX things; the
// built program run through CreateProcess, Ctrl-C sent to it, 8.3 aliases.
#include "platform/test_host.h"

#include <windows.h>

#include <thread>

bool host_is_posix() { return false; }

bool host_ignores_permissions() { return false; }

bool holds_case_variants(const std::string&) { return false; }

bool make_fifo(const std::string&) { return false; }

std::string pipe_read_end_path() { return ""; }

void limit_process_time(unsigned) {}

unsigned set_umask(unsigned) { return 0; }

int open_fifo_reader(const std::string&) { return -1; }

std::string read_and_close(int, size_t) { return ""; }

bool make_sparse_file(const std::string&, uint64_t, const std::vector<FILE_PIECE>&) { return false; }

int run_shell_command(const std::string&, std::string*) { return -1; }

namespace {

// A run that has not ended by then has hung.
constexpr DWORD RUN_LIMIT_MS = 60 * 1000;

// The built program, beside the test binary.
std::string program_path() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string binary(path, length < MAX_PATH ? length : 0);
  return binary.substr(0, binary.find_last_of("\\/") + 1) + "kestravo.exe";
}

// One argument as the run-time's command-line parser takes it back.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  return out.append(2 * backslashes, '\\') + "\"";
}

// A pipe whose write end the program inherits.
struct PIPE {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  bool open() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreatePipe(&read, &write, &inherited, 0) && SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  }
};

// Reads the pipe to its end on a thread of its own.
std::thread read_to_end(HANDLE pipe, std::string* bytes) {
  return std::thread([pipe, bytes] {
    char buffer[4096];
    DWORD got;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes->append(buffer, got);
    CloseHandle(pipe);
  });
}

// Starts the program; its standard output and error go to the pipes.
bool start_program(const std::string& directory, const std::vector<std::string>& arguments, PIPE* output,
                   PIPE* errors, PROCESS_INFORMATION* process) {
  if (!output->open() || !errors->open()) return false;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                             0, nullptr);
  std::string command = quoted(program_path());
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output->write;
  startup.hStdError = errors->write;
  bool is_started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(),
                                   &startup, process);
  CloseHandle(input);
  CloseHandle(output->write);
  CloseHandle(errors->write);
  if (!is_started) {
    CloseHandle(output->read);
    CloseHandle(errors->read);
  }
  return is_started;
}

// Waits for the end of the program and gives its exit code; -1, the
// program ended, when it did not end in time.
int wait_for_end(const PROCESS_INFORMATION& process) {
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, RUN_LIMIT_MS) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

volatile LONG ctrl_c_seen = 0;

BOOL WINAPI note_ctrl_c(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  InterlockedExchange(&ctrl_c_seen, 1);
  return TRUE;
}

}  // namespace

int run_program_in(const std::string& directory, const std::vector<std::string>& arguments, std::string* output,
                   std::string* errors) {
  PIPE output_pipe, errors_pipe;
  PROCESS_INFORMATION process;
  if (!start_program(directory, arguments, &output_pipe, &errors_pipe, &process)) return -1;
  std::thread output_reader = read_to_end(output_pipe.read, output);
  std::thread errors_reader = read_to_end(errors_pipe.read, errors);
  int code = wait_for_end(process);
  output_reader.join();
  errors_reader.join();
  return code;
}

int interrupt_program_in(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::function<bool()>& is_held) {
  // A console of the test's own, so that Ctrl-C reaches the program and
  // this process, which notes it, and nothing else.
  FreeConsole();
  if (!AllocConsole()) return CTRL_C_NOT_DELIVERED;
  SetConsoleCtrlHandler(note_ctrl_c, TRUE);
  InterlockedExchange(&ctrl_c_seen, 0);
  PIPE output_pipe, errors_pipe;
  PROCESS_INFORMATION process;
  if (!start_program(directory, arguments, &output_pipe, &errors_pipe, &process)) return -1;
  std::string errors;
  std::thread errors_reader = read_to_end(errors_pipe.read, &errors);
  for (DWORD waited = 0; !is_held() && waited < RUN_LIMIT_MS; waited += 10) Sleep(10);
  bool is_sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  for (DWORD waited = 0; is_sent && !ctrl_c_seen && waited < 10 * 1000; waited += 10) Sleep(10);
  bool is_delivered = is_sent && ctrl_c_seen;
  if (!is_delivered) TerminateProcess(process.hProcess, 1);
  // The report held in the pipe is read now, so that the program can end
  // whether or not the event reached it.
  std::string output;
  std::thread output_reader = read_to_end(output_pipe.read, &output);
  int code = wait_for_end(process);
  output_reader.join();
  errors_reader.join();
  SetConsoleCtrlHandler(note_ctrl_c, FALSE);
  FreeConsole();
  return is_delivered ? code : CTRL_C_NOT_DELIVERED;
}

std::string short_name_of(const std::string& path) {
  WIN32_FIND_DATAA entry;
  HANDLE found = FindFirstFileA(path.c_str(), &entry);
  if (found == INVALID_HANDLE_VALUE) return "";
  FindClose(found);
  return entry.cAlternateFileName;
}

std::vector<std::string> program_command() { return {KESTRAVO_BINARY}; }

bool is_under_qemu() { return false; }
