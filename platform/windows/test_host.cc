// What the tests need of a Windows host: none of the POSIX things; the
// built program run through CreateProcess, Ctrl-C sent to it, 8.3 aliases.
#include "platform/test_host.h"

#include <windows.h>

#include <thread>

#include "platform/windows/code_page.h"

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

// A built program, beside the test binary.
std::string program_path(const std::string& program) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string binary(path, length < MAX_PATH ? length : 0);
  return binary.substr(0, binary.find_last_of("\\/") + 1) + program;
}

// One argument as the run-time's command-line parser takes it back. The
// parser reads characters of the ANSI code page: the trail byte of a
// double-byte character (0x5C in 表 under 932) is no backslash to it.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < argument.size()) out += argument[++i];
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

std::wstring wide_of_utf8(const std::string& utf8, bool is_path = true);

// Starts the program in a directory named in UTF-8; its standard output
// and error go to the pipes.
bool start_program(const std::string& program, const std::string& directory, const std::vector<std::string>& arguments,
                   PIPE* output, PIPE* errors, PROCESS_INFORMATION* process) {
  if (!output->open() || !errors->open()) return false;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                             0, nullptr);
  std::string command = quoted(program_path(program));
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  std::wstring wide_command = wide_text(command);
  std::wstring wide_directory = wide_of_utf8(directory);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output->write;
  startup.hStdError = errors->write;
  bool is_started = CreateProcessW(nullptr, &wide_command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                   wide_directory.c_str(), &startup, process);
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
  return run_named_program_in("kestravo.exe", directory, arguments, output, errors);
}

int run_named_program_in(const std::string& program, const std::string& directory,
                         const std::vector<std::string>& arguments, std::string* output, std::string* errors) {
  PIPE output_pipe, errors_pipe;
  PROCESS_INFORMATION process;
  if (!start_program(program, directory, arguments, &output_pipe, &errors_pipe, &process)) return -1;
  std::thread output_reader = read_to_end(output_pipe.read, output);
  std::thread errors_reader = read_to_end(errors_pipe.read, errors);
  int code = wait_for_end(process);
  output_reader.join();
  errors_reader.join();
  return code;
}

CONSOLE_EVENT_TURN::CONSOLE_EVENT_TURN() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\kestravo-tests-console-event")) {
  if (mutex_) WaitForSingleObject(mutex_, INFINITE);
}

CONSOLE_EVENT_TURN::~CONSOLE_EVENT_TURN() {
  if (!mutex_) return;
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

int interrupt_program_in(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::function<bool()>& is_held) {
  CONSOLE_EVENT_TURN turn;
  // A console of the test's own, so that Ctrl-C reaches the program and
  // this process, which notes it, and nothing else.
  FreeConsole();
  if (!AllocConsole()) return CTRL_C_NOT_DELIVERED;
  SetConsoleCtrlHandler(note_ctrl_c, TRUE);
  InterlockedExchange(&ctrl_c_seen, 0);
  PIPE output_pipe, errors_pipe;
  PROCESS_INFORMATION process;
  if (!start_program("kestravo.exe", directory, arguments, &output_pipe, &errors_pipe, &process)) return -1;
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

namespace {

// In UTF-16; a path's slashes as backslashes.
std::wstring wide_of_utf8(const std::string& utf8, bool is_path) {
  int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
  if (count <= 0) return L"";
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &wide[0], count);
  wide.resize(static_cast<size_t>(count - 1));
  for (wchar_t& c : wide)
    if (is_path && c == L'/') c = L'\\';
  return wide;
}

// Makes each folder of the path above its last name.
void make_folders_of(const std::wstring& path) {
  for (size_t separator = path.find(L'\\', 3); separator != std::wstring::npos;
       separator = path.find(L'\\', separator + 1))
    CreateDirectoryW(path.substr(0, separator).c_str(), nullptr);
}

}  // namespace

bool set_directory_of_other_drive(char drive, const std::string& directory) {
  std::string name = std::string("=") + drive + ":";
  return SetEnvironmentVariableA(name.c_str(), directory.empty() ? nullptr : directory.c_str()) != 0;
}

std::string short_name_of(const std::string& path) {
  WIN32_FIND_DATAW entry;
  HANDLE found = FindFirstFileW(wide_of_utf8(path).c_str(), &entry);
  if (found == INVALID_HANDLE_VALUE) return "";
  FindClose(found);
  std::string alias;
  for (const wchar_t* c = entry.cAlternateFileName; *c; ++c) alias += static_cast<char>(*c);
  return alias;
}

unsigned ansi_code_page() { return GetACP(); }

std::string in_ansi_code_page(const std::string& utf8) {
  std::string text;
  ansi_text(wide_of_utf8(utf8, false).c_str(), &text);
  return text;
}

bool write_utf8_named_file(const std::string& path, const std::string& bytes) {
  std::wstring wide = wide_of_utf8(path);
  make_folders_of(wide);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool is_written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
  return CloseHandle(file) && is_written;
}

std::string read_utf8_named_file(const std::string& path) {
  HANDLE file = CreateFileW(wide_of_utf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes;
  char buffer[4096];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

std::shared_ptr<void> hold_file_open(const std::string& path, bool shares_deletion) {
  DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (shares_deletion ? FILE_SHARE_DELETE : 0);
  HANDLE file = CreateFileW(wide_of_utf8(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::shared_ptr<void>(file, [](void* handle) { CloseHandle(handle); });
}

std::vector<std::string> program_command() { return {KESTRAVO_BINARY}; }

bool is_under_qemu() { return false; }
