#include "tree/tree_places.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/host_files.h"
#include "platform/host_folders.h"
#include "platform/output_file.h"

namespace {

std::vector<std::string> split_names(const std::string& path) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// The path with '/' for each separator of the host: on Windows its
// backslashes too.
std::string slashed(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

// How long the root that opens the path is: "/", and on Windows a drive's
// "C:/" too; 0 when it is relative.
size_t root_length(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return 3;
#endif
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

// The folder made absolute: its longest part that exists free of links,
// the rest ("." and ".." too) taken as the text of folders still to be
// made. False when no part of it can be reached.
bool absolute_folder(const std::string& path, std::string* absolute) {
  const size_t root = root_length(path);
  const std::vector<std::string> names = split_names(path.substr(root));
  for (size_t kept = names.size() + 1; kept-- > 0;) {
    std::string existing = root > 0 ? path.substr(0, root) : ".";
    for (size_t index = 0; index < kept; ++index) existing += "/" + names[index];
    std::string canonical;
    if (!host_canonical_directory(existing, &canonical)) continue;
    canonical = slashed(canonical);
    for (size_t index = kept; index < names.size(); ++index) {
      if (names[index] == "..") {
        size_t slash = canonical.rfind('/');
        canonical.resize(slash == std::string::npos ? 0 : slash);
      } else if (names[index] != ".") {
        canonical += "/" + names[index];
      }
    }
    *absolute = canonical;
    return true;
  }
  return false;
}

}  // namespace

std::string without_trailing_slashes(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}

bool TREE_PLACES::is_in_source(const std::string& folder) {
  std::string absolute;
  if (!absolute_folder(folder, &absolute)) return false;
  // The folder and each folder above it, the root first.
  const size_t root = std::max<size_t>(root_length(absolute), 1);
  std::vector<std::string> levels{root > 1 ? absolute.substr(0, root) : "/"};
  for (size_t end = absolute.find('/', root);; end = absolute.find('/', end + 1)) {
    if (end == std::string::npos) {
      if (!absolute.empty()) levels.push_back(absolute);
      break;
    }
    levels.push_back(absolute.substr(0, end));
  }
  for (const std::string& level : levels) {
    uint64_t device, number;
    if (host_path_identity(level, &device, &number) && device == source_device_ && number == source_number_)
      return true;
  }
  return false;
}

bool TREE_PLACES::check(const std::string& source, const std::string& target, const std::string& report,
                        std::string* reason) {
  source_ = without_trailing_slashes(slashed(source));
  target_ = without_trailing_slashes(slashed(target));
  if (host_entry_kind(source_) != HOST_ENTRY::DIRECTORY ||
      !host_path_identity(source_, &source_device_, &source_number_)) {
    *reason = "SOURCE " + source + " is no folder";
    return false;
  }
  if (is_in_source(target_)) {
    *reason = "TARGET " + target + " is SOURCE or inside it";
    return false;
  }
  if (report.empty()) return true;
  // The report takes its name where the file at it leads, as any output.
  std::string written;
  if (!output_target(report, &written)) written = report;
  written = slashed(written);
  size_t slash = written.rfind('/');
  std::string folder = slash == std::string::npos            ? "."
                       : slash + 1 == root_length(written) ? written.substr(0, slash + 1)
                                                           : written.substr(0, slash);
  if (is_in_source(folder)) {
    *reason = "the report " + report + " is inside SOURCE";
    return false;
  }
  return true;
}

bool TREE_PLACES::make_target(std::string* reason) {
  const size_t root = root_length(target_);
  std::string level = root > 0 ? target_.substr(0, root - 1) : ".";
  for (const std::string& name : split_names(target_.substr(root))) {
    level += "/" + name;
    if (name == "." || name == ".." || host_entry_kind(level) == HOST_ENTRY::DIRECTORY) continue;
    std::string why;
    if (!host_make_folder(level, &why)) {
      *reason = "Can't make folder " + target_ + ": " + why;
      return false;
    }
  }
  return true;
}

bool TREE_PLACES::make_folder(const std::string& relative, std::string* reason) {
  auto known = folders_.find(relative);
  if (known != folders_.end()) {
    *reason = known->second;
    return reason->empty();
  }
  std::string why;
  size_t slash = relative.rfind('/');
  if (!relative.empty() && !make_folder(slash == std::string::npos ? "" : relative.substr(0, slash), &why)) {
    // The reason of the level above.
  } else if (!relative.empty()) {
    const std::string path = target_ + "/" + relative;
    const bool is_new = host_folder_entry_kind(path) == FOLDER_ENTRY::NONE;
    if (!host_make_folder(path, &why))
      why = "Can't make folder " + path + ": " + why;
    else if (is_in_source(path))
      why = "Can't make folder " + path + ": it is SOURCE or inside it";
    else if (is_new)
      made_.push_back(relative);
  }
  folders_[relative] = why;
  *reason = why;
  return why.empty();
}

bool TREE_PLACES::tells_case_apart() {
  const std::string name = "kestravo-tree-case-probe-" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string why;
  if (!host_make_folder(target_ + "/" + name, &why)) return true;
  const bool is_apart = host_folder_entry_kind(target_ + "/" + upper) == FOLDER_ENTRY::NONE;
  host_remove_folder(target_ + "/" + name);
  return is_apart;
}

void TREE_PLACES::remove_empty_folders() {
  // A folder is made after the folder above it, so the last made is never
  // above one made before it.
  for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) host_remove_folder(target_ + "/" + *folder);
}
