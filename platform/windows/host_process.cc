// prepare_host_process on Windows. The run-time keeps descriptors 0 to 2 for
// the standard handles even when one is missing, so no table or output can
// take one, and a console that cannot be written fails as writes: what is
// left is Ctrl-C, Ctrl-Break and the closing of the console, which remove
// the unfinished outputs before the process ends.
#include "platform/host_process.h"

#include <windows.h>

#include "platform/output_file.h"

namespace {

// Runs on a thread of its own, beside the program's: the record of the
// unfinished outputs stays held from their removal to the end, so that the
// program can neither make another nor commit one in between. Ctrl-C and
// Ctrl-Break end the process with the code the system's own handler gives
// them, STATUS_CONTROL_C_EXIT, which a batch file sees as a failure; the
// process is ended at once, as that handler ends it, without the flushes
// of an ordinary exit that the interrupted thread may be in the middle of.
// For the other events the system's handler, next in line, ends the
// process.
BOOL WINAPI end_by_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      remove_unfinished_outputs_and_hold();
      TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      remove_unfinished_outputs_and_hold();
      break;
  }
  return FALSE;
}

}  // namespace

void prepare_host_process() { SetConsoleCtrlHandler(end_by_console_event, TRUE); }
