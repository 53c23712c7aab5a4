// The host calls on Windows: files through the C run-time's descriptors,
// whose text mode writes CR LF for each line end and reads it back as DOS
// did, and the Win32 calls for directories and file identity. Paths are
// taken in the system's 8-bit code page, as the command line comes.
#include "platform/host_files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>

#include "platform/windows/code_page.h"
#include "platform/windows/exact_paths.h"
#include "platform/dos_names.h"

namespace {

unsigned int clamped(size_t count) { return count > INT_MAX ? INT_MAX : static_cast<unsigned int>(count); }

// Ends the run when the call that just failed had no memory left.
void end_if_out_of_memory() {
  DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) host_memory_ran_out();
}

bool identity_of(HANDLE handle, uint64_t* device, uint64_t* number) {
  BY_HANDLE_FILE_INFORMATION information;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) return false;
  *device = information.dwVolumeSerialNumber;
  *number = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

// A separator of its own, never the trail byte of a character.
bool ends_in_separator(const std::string& path) { return ends_in_character(path, "\\/:"); }

// The characters of a code page as the cut needs them: which bytes lead a
// double-byte character. Asked of the system once per code page, not for
// every character.
struct CODE_PAGE_CHARACTERS {
  unsigned code_page = 0;
  bool is_known = false;
  bool is_lead_byte[256] = {};
};

CODE_PAGE_CHARACTERS known;

const CODE_PAGE_CHARACTERS& characters_of(unsigned code_page) {
  if (known.is_known && known.code_page == code_page) return known;
  known = CODE_PAGE_CHARACTERS();
  known.code_page = code_page;
  known.is_known = true;
  CPINFO information;
  if (GetCPInfo(code_page, &information) && information.MaxCharSize == 2) {
    for (int range = 0; range + 1 < MAX_LEADBYTES && information.LeadByte[range] != 0; range += 2)
      for (unsigned byte = information.LeadByte[range]; byte <= information.LeadByte[range + 1]; ++byte)
        known.is_lead_byte[byte] = true;
  }
  return known;
}

}  // namespace

const char* const HOST_LINE_END = "\r\n";

size_t code_page_character_length(unsigned code_page, const unsigned char* text, size_t available) {
  if (code_page == CP_UTF8) return utf8_character_length(text, available);
  return available >= 2 && characters_of(code_page).is_lead_byte[text[0]] ? 2 : 1;
}

namespace {

// The ANSI code page as take_ansi_code_page took it; 0 before.
unsigned taken_code_page = 0;

}  // namespace

void take_ansi_code_page() {
  taken_code_page = GetACP();
  characters_of(taken_code_page);
}

size_t ansi_character_length(const unsigned char* text, size_t available) {
  return code_page_character_length(taken_code_page != 0 ? taken_code_page : GetACP(), text, available);
}

std::wstring wide_text(const std::string& text) {
  int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (count <= 0) return L"";
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], count);
  wide.resize(static_cast<size_t>(count - 1));
  return wide;
}

// The extended-length form of an absolute host path in the ANSI code page:
// "\\?\C:\WORK\data.txt", "\\?\UNC\server\share\data.txt". Any other path
// made absolute in that form too (extended_wide_path).
std::wstring extended_path(const std::string& path) {
  std::wstring wide = wide_text(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.rfind(L"\\\\", 0) == 0 && wide.rfind(L"\\\\?\\", 0) != 0 && wide.rfind(L"\\\\.\\", 0) != 0)
    return L"\\\\?\\UNC\\" + wide.substr(2);
  return extended_wide_path(path);
}

bool ansi_text(const wchar_t* wide, std::string* text) {
  text->clear();
  // UTF-8 holds every character; it takes neither the flag nor the default.
  bool is_utf8 = GetACP() == CP_UTF8;
  DWORD flags = is_utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  int count = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, is_utf8 ? nullptr : &used_default);
  if (count <= 0 || used_default) return false;
  std::string converted(static_cast<size_t>(count), '\0');
  if (WideCharToMultiByte(CP_ACP, flags, wide, -1, &converted[0], count, nullptr,
                          is_utf8 ? nullptr : &used_default) != count || used_default)
    return false;
  converted.resize(static_cast<size_t>(count - 1));
  *text = converted;
  return true;
}

int host_open_file(const std::string& path, bool is_writing, bool is_text) {
  int flags = is_writing ? (_O_WRONLY | _O_CREAT | _O_TRUNC) : _O_RDONLY;
  flags |= (is_text ? _O_TEXT : _O_BINARY) | _O_NOINHERIT;
  int descriptor = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return -1;
  // A device or a pipe would make reads wait: only a file on a disk is read.
  struct _stat64 status;
  bool is_usable = _fstat64(descriptor, &status) == 0 && !(status.st_mode & _S_IFDIR) &&
                   (is_writing || GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) == FILE_TYPE_DISK);
  if (!is_usable) {
    _close(descriptor);
    return -1;
  }
  return descriptor;
}

int64_t host_read(int descriptor, char* data, size_t count) { return _read(descriptor, data, clamped(count)); }

// In text mode the run-time counts the bytes it was given, not the CRs it
// adds.
bool host_write(int descriptor, const char* data, size_t count) {
  while (count > 0) {
    int written = _write(descriptor, data, clamped(count));
    if (written <= 0) return false;
    if (static_cast<size_t>(written) >= count) return true;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool host_seek(int descriptor, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return _lseeki64(descriptor, static_cast<int64_t>(position), SEEK_SET) >= 0;
}

int64_t host_position(int descriptor) { return _lseeki64(descriptor, 0, SEEK_CUR); }

int64_t host_file_size(int descriptor) {
  struct _stat64 status;
  if (_fstat64(descriptor, &status) != 0) return -1;
  return status.st_size;
}

bool host_set_file_length(int descriptor, int64_t length) { return _chsize_s(descriptor, length) == 0; }

bool host_close(int descriptor) { return _close(descriptor) == 0; }

bool host_file_identity(int descriptor, uint64_t* device, uint64_t* number) {
  return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), device, number);
}

bool host_path_identity(const std::string& path, uint64_t* device, uint64_t* number) {
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool is_known = identity_of(handle, device, number);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return is_known;
}

HOST_ENTRY host_entry_kind(const std::string& path) {
  std::string named = path.empty() ? "\\" : path;
  DWORD attributes = GetFileAttributesA(named.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    end_if_out_of_memory();
    return HOST_ENTRY::NONE;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HOST_ENTRY::DIRECTORY;
  // A device (CON, NUL, COM1) or a pipe is no file on a disk.
  HANDLE handle = CreateFileA(named.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HOST_ENTRY::REGULAR_FILE;
  DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? HOST_ENTRY::REGULAR_FILE : HOST_ENTRY::OTHER_FILE;
}

bool host_entry_exists(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  end_if_out_of_memory();
  return false;
}

bool host_list_directory(const std::string& path, std::vector<std::string>* names) {
  WIN32_FIND_DATAA entry;
  HANDLE listing = FindFirstFileA((path + (ends_in_separator(path) ? "*" : "\\*")).c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    end_if_out_of_memory();
    return false;
  }
  names->clear();
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileA(listing, &entry));
  FindClose(listing);
  return true;
}

bool host_canonical_directory(const std::string& path, std::string* canonical) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || host_entry_kind(full) != HOST_ENTRY::DIRECTORY) return false;
  *canonical = full;
  while (ends_in_character(*canonical, DOS_SEPARATORS)) canonical->pop_back();
  return true;
}

bool host_working_directory(std::string* path) { return host_canonical_directory(".", path); }

void host_write_standard_output(const char* data, size_t count) { host_write(1, data, count); }
