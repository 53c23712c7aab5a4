/*
 * Looks up and opens host entries by wide Win32 calls. Each host_exact function first turns its
 * path into the extended-length form, and an empty result counts as failure. Handles are closed
 * before returning, except the one that host_open_exact_file hands over to its descriptor.
 */
#include "platform/windows/exact_paths.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/windows/code_page.h"

namespace {

// Ends the run when the call that just failed had no memory left.
void end_if_out_of_memory() {
  // Must run directly after the failure, before another system call replaces the error code.
  DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) host_memory_ran_out();
}

// A handle on the entry itself, for its kind and identity only.
HANDLE open_entry(const std::wstring& path) {
  // Access 0 asks for no right to the contents; FILE_FLAG_BACKUP_SEMANTICS is what lets a
  // directory be opened too.
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::wstring extended_wide_path(const std::string& path) {
  std::wstring wide = wide_text(path);
  // Text that converts to nothing was unreadable; a path that was empty from the start goes on and
  // becomes ".".
  if (wide.empty() && !path.empty()) return L"";
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  if (wide.empty()) wide = L".";
  // The first call returns the room including the final null, the second the length without it:
  // for "C:\w\a\b", 9 and then 8. A length that reaches room means the path grew in between. This
  // step also resolves "." and "..", which the system no longer does behind the "\\?\" prefix.
  DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (room == 0) return L"";
  std::wstring full(room, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), room, &full[0], nullptr);
  if (length == 0 || length >= room) return L"";
  full.resize(length);
  // A device name such as NUL can come back as "\\.\NUL" and must not get the prefix.
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int host_open_exact_file(const std::string& path) {
  const std::wstring extended = extended_wide_path(path);
  if (extended.empty()) return -1;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder is not opened.
  HANDLE handle = CreateFileW(extended.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    end_if_out_of_memory();
    return -1;
  }
  // A device or a pipe would make reads wait: only a file on a disk is read.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return -1;
  }
  // On success the descriptor owns the handle, and closing it closes both; on failure the handle
  // is still ours to close.
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) CloseHandle(handle);
  return descriptor;
}

HOST_ENTRY host_exact_entry_kind(const std::string& path) {
  // An empty path means the root here; extended_wide_path would take it as the working directory.
  const std::wstring extended = extended_wide_path(path.empty() ? "\\" : path);
  DWORD attributes = extended.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(extended.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    end_if_out_of_memory();
    return HOST_ENTRY::NONE;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HOST_ENTRY::DIRECTORY;
  HANDLE handle = open_entry(extended);
  // The attributes were found, so an entry that cannot be opened still exists and counts as a
  // file.
  if (handle == INVALID_HANDLE_VALUE) return HOST_ENTRY::REGULAR_FILE;
  DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? HOST_ENTRY::REGULAR_FILE : HOST_ENTRY::OTHER_FILE;
}

bool host_exact_entry_exists(const std::string& path) {
  const std::wstring extended = extended_wide_path(path);
  if (!extended.empty() && GetFileAttributesW(extended.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  end_if_out_of_memory();
  return false;
}

bool host_exact_path_identity(const std::string& path, uint64_t* device, uint64_t* number) {
  const std::wstring extended = extended_wide_path(path);
  HANDLE handle = extended.empty() ? INVALID_HANDLE_VALUE : open_entry(extended);
  BY_HANDLE_FILE_INFORMATION information;
  // The outputs are written only when both calls succeed; otherwise they keep their values.
  bool is_known = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!is_known) return false;
  *device = information.dwVolumeSerialNumber;
  *number = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}
