#include "tree/tree_walk.h"

#include <algorithm>

std::string folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

bool is_table_name(const std::string& name) {
  return name.size() >= 4 && folded(name.substr(name.size() - 4)) == ".dbf";
}

TREE_LISTING walk_tree(const std::string& source) {
  TREE_LISTING listing;
  // Folders still to list, by their paths below SOURCE; a stack, so that
  // the depth of the tree costs no depth of calls.
  std::vector<std::string> folders{""};
  std::vector<FOLDER_ENTRY> entries;
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    std::string reason;
    // SOURCE itself is reached as typed, through its own links: its "." is
    // no link.
    if (!host_read_folder(source + (folder.empty() ? "/." : "/" + folder), &entries, &reason)) {
      listing.unread_folders.push_back({folder, reason});
      continue;
    }
    for (const FOLDER_ENTRY& entry : entries) {
      std::string path = folder.empty() ? entry.name : folder + "/" + entry.name;
      if (entry.kind == FOLDER_ENTRY::FOLDER)
        folders.push_back(path);
      else if (is_table_name(entry.name))
        listing.tables.push_back({path, entry.kind, entry.size});
    }
  }
  std::sort(listing.tables.begin(), listing.tables.end(),
            [](const TREE_TABLE& one, const TREE_TABLE& other) { return one.path < other.path; });
  std::sort(listing.unread_folders.begin(), listing.unread_folders.end(),
            [](const UNREAD_FOLDER& one, const UNREAD_FOLDER& other) { return one.path < other.path; });
  return listing;
}
