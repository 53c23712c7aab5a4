// The host platform on POSIX systems: DOS drives mapped onto host
// directories by the drive table.
#include <cstdlib>

#include "platform/host_files.h"
#include "platform/platform.h"

std::unique_ptr<PLATFORM> make_host_platform(std::string* error) {
  // Every relative path starts there; without it a run would fall back to
  // a drive's root and could read another table of the same name.
  std::string working;
  if (!host_working_directory(&working)) {
    *error = "the working directory cannot be read";
    return nullptr;
  }
  const char* setting = std::getenv("KESTRAVO_DRIVES");
  if (!setting) return std::make_unique<PLATFORM>(DRIVE_TABLE::host_default(working));
  DRIVE_TABLE drives;
  std::string reason;
  if (!DRIVE_TABLE::from_setting(setting, working, &drives, &reason)) {
    *error = "KESTRAVO_DRIVES: " + reason;
    return nullptr;
  }
  return std::make_unique<PLATFORM>(std::move(drives));
}
