/*
 * Opens, explains and compares files by host path through a small set of host_exact_ calls, which
 * the Windows header supplies and which here forward to the plain host calls elsewhere. Opening
 * yields a reading STREAM, and a refusal is worded by filling a FILE_LOOKUP from the entry's kind.
 * Identity checks compare device and file number, while outputs are compared by their resolved
 * targets.
 */
#include "platform/host_paths.h"

#include "platform/drive_table.h"
#include "platform/host_files.h"
#include "platform/output_file.h"

// The host calls on a path of any length: on Windows by its extended-length
// form; on POSIX the calls themselves, which take any path whole.
#ifdef _WIN32
#include "platform/windows/exact_paths.h"
#else
namespace {
// Neither for writing nor as text, so bytes arrive untranslated.
int host_open_exact_file(const std::string& path) { return host_open_file(path, false, false); }
HOST_ENTRY host_exact_entry_kind(const std::string& path) { return host_entry_kind(path); }
bool host_exact_entry_exists(const std::string& path) { return host_entry_exists(path); }
bool host_exact_path_identity(const std::string& path, uint64_t* device, uint64_t* number) {
  return host_path_identity(path, device, number);
}
}  // namespace
#endif

std::unique_ptr<STREAM> open_host_file(const std::string& path) {
  int descriptor = host_open_exact_file(path);
  if (descriptor < 0) return nullptr;
  return std::make_unique<STREAM>(descriptor, false);
}

std::string host_file_refusal(const std::string& path) {
  FILE_LOOKUP lookup;
  switch (host_exact_entry_kind(path)) {
    case HOST_ENTRY::DIRECTORY:
      lookup.taken_by = FILE_LOOKUP::DIRECTORY;
      break;
    case HOST_ENTRY::OTHER_FILE:
      lookup.result = FILE_LOOKUP::OTHER_FILE;
      break;
    case HOST_ENTRY::NONE:
      // An entry that exists yet has no kind is a link whose target is missing; a plainly missing
      // path leaves the lookup at its defaults.
      if (host_exact_entry_exists(path)) lookup.taken_by = FILE_LOOKUP::DANGLING_LINK;
      break;
    case HOST_ENTRY::REGULAR_FILE:
      break;
  }
  return lookup_refusal(lookup);
}

bool is_host_file(const STREAM& stream, const std::string& path) {
  uint64_t device, inode, path_device, path_inode;
  // The order matters: the numbers are uninitialized until both calls succeed. File numbers repeat
  // across devices, so both must match.
  return stream.identity(&device, &inode) && host_exact_path_identity(path, &path_device, &path_inode) &&
         path_device == device && path_inode == inode;
}

// False also when either path has no output target.
bool is_same_host_output(const std::string& path, const std::string& other_path) {
  std::string target, other_target;
  return output_target(path, &target) && output_target(other_path, &other_target) &&
         is_same_output_place(target, other_target);
}
