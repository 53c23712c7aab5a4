// What the tests need of a Windows host: none of the POSIX things.
#include "platform/test_host.h"

// Fixed answers that report the POSIX facilities as absent or failed, through false, 0, -1 or an
// empty string, and leave output parameters untouched; only program_command gives something to
// use, a one-element list holding KESTRAVO_BINARY.
bool host_is_posix() { return false; }

bool host_ignores_permissions() { return false; }

bool make_fifo(const std::string&) { return false; }

std::string pipe_read_end_path() { return ""; }

void limit_process_time(unsigned) {}

unsigned set_umask(unsigned) { return 0; }

int open_fifo_reader(const std::string&) { return -1; }

std::string read_and_close(int, size_t) { return ""; }

bool make_sparse_file(const std::string&, uint64_t, const std::vector<FILE_PIECE>&) { return false; }

int run_shell_command(const std::string&, std::string*) { return -1; }

std::vector<std::string> program_command() { return {KESTRAVO_BINARY}; }

bool is_under_qemu() { return false; }
