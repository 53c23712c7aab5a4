// Host folders on Windows, by the wide calls on extended-length paths
// ("\\?\C:\archive\..."), so that no folder is too deep or too long to
// list or make. A reparse point (a symbolic link, a junction, a mount
// point) is never followed: it is listed as SYMBOLIC_LINK. Names are in the
// ANSI code page; a name it cannot spell is given by the short name the
// system keeps for it, which reaches the same file.
#include "platform/host_folders.h"

#include <windows.h>

#include "platform/host_files.h"
#include "platform/windows/code_page.h"
#include "platform/windows/exact_paths.h"

namespace {

FOLDER_ENTRY::KIND kind_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FOLDER_ENTRY::SYMBOLIC_LINK;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FOLDER_ENTRY::FOLDER;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FOLDER_ENTRY::OTHER_FILE;
  return FOLDER_ENTRY::REGULAR_FILE;
}

std::string reason_of(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_DIRECTORY:
      return "Not a directory";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      host_memory_ran_out();
    default:
      return "the system refused it (error " + std::to_string(error) + ")";
  }
}

}  // namespace

bool host_read_folder(const std::string& path, std::vector<FOLDER_ENTRY>* entries, std::string* reason) {
  std::wstring folder = extended_wide_path(path);
  // The folder itself must be one, not a link to one; but "F/." is F
  // reached through its own link, as on POSIX.
  const bool is_through_link = path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0;
  DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (!is_through_link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    *reason = reason_of(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
    return false;
  }
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoStandard, &found, FindExSearchNameMatch,
                                    nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) {
    *reason = reason_of(GetLastError());
    return false;
  }
  entries->clear();
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    FOLDER_ENTRY entry;
    if (!ansi_text(found.cFileName, &entry.name) &&
        (found.cAlternateFileName[0] == L'\0' || !ansi_text(found.cAlternateFileName, &entry.name)))
      continue;
    entry.kind = kind_of(found.dwFileAttributes);
    if (entry.kind == FOLDER_ENTRY::REGULAR_FILE)
      entry.size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    entries->push_back(std::move(entry));
  } while (FindNextFileW(listing, &found));
  const DWORD error = GetLastError();
  FindClose(listing);
  if (error != ERROR_NO_MORE_FILES) {
    *reason = reason_of(error);
    return false;
  }
  return true;
}

FOLDER_ENTRY::KIND host_folder_entry_kind(const std::string& path) {
  std::wstring named = extended_wide_path(path);
  DWORD attributes = named.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(named.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) host_memory_ran_out();
    return FOLDER_ENTRY::NONE;
  }
  return kind_of(attributes);
}

bool host_make_folder(const std::string& path, std::string* reason) {
  std::wstring named = extended_wide_path(path);
  if (!named.empty() && CreateDirectoryW(named.c_str(), nullptr)) return true;
  const DWORD error = named.empty() ? ERROR_INVALID_NAME : GetLastError();
  if (error == ERROR_ALREADY_EXISTS && host_folder_entry_kind(path) == FOLDER_ENTRY::FOLDER) return true;
  *reason = error == ERROR_ALREADY_EXISTS ? "a file that is no folder has its name" : reason_of(error);
  return false;
}

bool host_remove_folder(const std::string& path) {
  std::wstring named = extended_wide_path(path);
  return !named.empty() && RemoveDirectoryW(named.c_str());
}

bool host_error_is_terminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int host_processor_count() {
  DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count < 1 ? 1 : static_cast<int>(count);
}
