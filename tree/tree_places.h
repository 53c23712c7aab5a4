// Where kestravo-tree reads and writes: SOURCE checked to be a folder,
// TARGET and the report checked to lie outside it (by the identities of
// their folders and every folder above them, never by their texts), the
// folders of TARGET made level by level, none of them SOURCE, those left
// empty removed, and whether TARGET tells names apart by case.
#ifndef KESTRAVO_TREE_TREE_PLACES_H
#define KESTRAVO_TREE_TREE_PLACES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A path without the slashes that end it ("a//" gives "a"; "/" stays).
std::string without_trailing_slashes(const std::string& path);

class TREE_PLACES {
 public:
  // Checks SOURCE and TARGET, and the report's folder when a report is
  // asked: false with the reason (for standard error) when SOURCE is no
  // folder, or TARGET or the report is SOURCE or lies inside it.
  bool check(const std::string& source, const std::string& target, const std::string& report, std::string* reason);
  // Makes TARGET and the folders above it that are missing. False with why.
  bool make_target(std::string* reason);
  // Makes the folder `relative` below TARGET ("" for TARGET) with each
  // level missing; false with why when a level cannot be made, is no
  // folder (a link to one included), or is SOURCE itself. Asked again, the
  // same answer.
  bool make_folder(const std::string& relative, std::string* reason);
  // True when TARGET keeps names apart that differ only in case (asked by
  // a probe folder made there and removed).
  bool tells_case_apart();
  // Removes the folders below TARGET that make_folder made and that hold
  // nothing now (their tables got no outputs), the deepest first. A folder
  // that was there before the run, or that holds anything, stays.
  void remove_empty_folders();

  const std::string& source() const { return source_; }
  const std::string& target() const { return target_; }

 private:
  std::string source_;
  std::string target_;
  uint64_t source_device_ = 0;
  uint64_t source_number_ = 0;
  // Folders below TARGET made, found or refused, and why ("" when there).
  std::map<std::string, std::string> folders_;
  // The folders of folders_ that this run made.
  std::vector<std::string> made_;
  // True when the folder, or a folder above it, is SOURCE.
  bool is_in_source(const std::string& folder);
};

#endif
