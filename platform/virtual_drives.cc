/*
 * Keeps test drives as upper-case directories below one temporary root and registers them in the
 * platform's drive table. The file helpers build host paths from that root directly, so they reach
 * a drive's files without asking the table. Console output gathers in memory and reaches standard
 * error only through exit. Because each object restores the platform it found, nested objects must
 * be destroyed in reverse order of construction.
 */
#include "platform/virtual_drives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/host_files.h"

// A build with clang's coverage (scripts/coverage.sh) writes the profile of
// a process that the tests end here, as the ordinary exit would.
#ifdef KESTRAVO_COVERAGE
extern "C" int __llvm_profile_write_file(void);
#endif

namespace {

// A fresh directory of our own under the host's temporary directory.
std::string make_temporary_directory() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory returns false without an error when the name is taken, so another number is
  // tried; a real error ends the loop.
  for (int attempt = 0; !error && attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("kestravo-drives-" + std::to_string(random() % 1000000000));
    if (std::filesystem::create_directory(candidate, error)) return candidate.string();
  }
  std::fprintf(stderr, "no temporary directory: %s\n", error.message().c_str());
  std::abort();
}

}  // namespace

VIRTUAL_DRIVES::VIRTUAL_DRIVES() : PLATFORM(DRIVE_TABLE()), temporary_root_(make_temporary_directory()) {
  previous_ = set_platform(this);
}

VIRTUAL_DRIVES::~VIRTUAL_DRIVES() {
  set_platform(previous_);
  std::error_code ignored;
  // Owner rights come back first, on the root and then on each directory before the iterator
  // descends into it, since a directory without them could be neither listed nor emptied.
  std::filesystem::permissions(temporary_root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto& entry : std::filesystem::recursive_directory_iterator(
           temporary_root_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    // is_directory follows links, so links are left out: permissions would otherwise change the
    // target, which may lie outside the root.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(temporary_root_, ignored);
}

void VIRTUAL_DRIVES::add_drive(char letter, const char* current_directory) {
  std::string root = host_path_on(letter);
  std::string relative = current_directory ? current_directory : "";
  for (char& c : relative)
    if (c == '\\') c = '/';
  std::filesystem::create_directories(root + "/" + relative);
  // Setting bit 0x20 makes the letter lower case: 'C' and 'c' both give drive 2.
  int drive = (letter | 0x20) - 'a';
  drives().add_drive(drive, root);
  // The table gets the DOS spelling, "C:\WORK\SUB", while the host directory was made from
  // "WORK/SUB". A null current_directory leaves relative empty and never gets here.
  if (!relative.empty()) drives().change_directory((std::string(1, letter) + ":\\" + current_directory).c_str());
}

void VIRTUAL_DRIVES::make_current(char letter) { drives().set_current((letter | 0x20) - 'a'); }

std::string VIRTUAL_DRIVES::host_path_on(char letter, const std::string& relative) const {
  // Clearing bit 0x20 gives one upper-case directory for either case of the letter, also where
  // host names are case-sensitive.
  std::string path = temporary_root_ + "/" + static_cast<char>(letter & ~0x20);
  if (!relative.empty()) path += "/" + relative;
  return path;
}

void VIRTUAL_DRIVES::write_file(char letter, const std::string& relative, const std::string& bytes) const {
  std::string path = host_path_on(letter, relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps line ends exactly as given.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string VIRTUAL_DRIVES::read_file(char letter, const std::string& relative) const {
  std::ifstream in(host_path_on(letter, relative), std::ios::binary);
  std::ostringstream bytes;
  // A missing file reads as empty, just as an empty one does; file_exists tells them apart.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string VIRTUAL_DRIVES::read_text_file(char letter, const std::string& relative) const {
  std::string bytes = read_file(letter, relative);
  std::string lines = read_as_text(bytes);
  // Where the line end is "\r\n", "A\r\nB\n" reads as "A\nB\n" but converts back to "A\r\nB\r\n",
  // so the lone '\n' is reported.
  if (as_text_file(lines) != bytes) return "[not a text file of this host] " + bytes;
  return lines;
}

bool VIRTUAL_DRIVES::file_exists(char letter, const std::string& relative) const {
  std::error_code ignored;
  return std::filesystem::exists(host_path_on(letter, relative), ignored);
}

void VIRTUAL_DRIVES::console_write(const char* data, size_t length) {
  console_.append(data, length);
  console_write_ends_.push_back(console_.size());
}

void VIRTUAL_DRIVES::exit(int code) {
  // Flushing comes before the console is printed, so that anything it adds to console_ is still
  // shown.
  flush_open_streams();
  remove_unfinished_outputs();
  std::fwrite(console_.data(), 1, console_.size(), stderr);
  std::fflush(stderr);
#ifdef KESTRAVO_COVERAGE
  __llvm_profile_write_file();
#endif
  // _Exit runs no destructors or atexit handlers, which is why the coverage profile is written
  // explicitly above.
  std::_Exit(code);
}

void* REFUSING_DRIVES::heap_allocate(size_t size) {
  if (is_refusing_allocation) {
    // Cleared before returning, so the next request goes through.
    is_refusing_allocation = false;
    return nullptr;
  }
  return VIRTUAL_DRIVES::heap_allocate(size);
}

void* REFUSING_DRIVES::heap_resize(void* block, size_t size) {
  if (is_refusing_resize) {
    is_refusing_resize = false;
    // The old block is not touched and still belongs to the caller.
    return nullptr;
  }
  return VIRTUAL_DRIVES::heap_resize(block, size);
}

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from == to) return text;
  // The search goes on behind the inserted text; otherwise the '\n' inside a new "\r\n" would be
  // found again without end. `from` must not be empty unless `to` is too.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string as_text_file(const std::string& lines) { return replace_all(lines, "\n", HOST_LINE_END); }

std::string read_as_text(const std::string& bytes) { return replace_all(bytes, HOST_LINE_END, "\n"); }

std::string exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    // Escapes what a regular expression would interpret: "a.b" becomes "^a\.b$".
    if (std::strchr("\\.^$|()[]*+?{}", c)) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}
