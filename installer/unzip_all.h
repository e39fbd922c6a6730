// Extract every entry of a ZIP archive file into a folder.
//
// The archive is listed completely (and closed) before the first entry is extracted; entries are
// then handled in archive order: folder entries become folders, file entries go to the engine.
// Nothing is reported: an entry that fails is passed over, and so is an entry whose name the one
// name rule (zipread/entry_name_rule.h) refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One listed entry: its name (backslash separators) and the offset of its local header.
struct EntryListItem {
  std::string Name;
  std::uint32_t HeaderOffset;
};
using EntryList = std::vector<EntryListItem>;

// target must end in a backslash; it is created (with its parents) even when the file is no archive.
void ExtractAllToFolder(const std::string& archivePath, const std::string& target);
// Appends every entry of the archive to list, in archive order; nothing when it is no archive.
void ListArchive(const std::string& archivePath, EntryList& list);
