/*
 * Measures a file by name and sets the length of an open one; every failure, a size above
 * INT32_MAX included, comes back as -1.
 */
#include "lib/file_utils.h"

#include <memory>

#include "platform/platform.h"

int32_t file_size(const char* dos_name) {
  if (!dos_name) return -1;
  std::unique_ptr<STREAM> file = platform().open_file(dos_name, "r");
  if (!file) return -1;
  int64_t size = file->size();
  if (size < 0 || size > INT32_MAX) return -1;
  return static_cast<int32_t>(size);
}

int set_file_length(STREAM* file, int32_t length) {
  if (!file || length < 0) return -1;
  return file->set_length(length) ? 0 : -1;
}
