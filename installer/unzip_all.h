// Extract every entry of a ZIP archive file into a folder.
//
// The archive is listed completely (and closed) before the first entry is extracted; entries are
// then handled in archive order: folder entries become folders, file entries go to the engine.
// Nothing is reported: an entry that fails is passed over.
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
// Creates a folder (path ending in a backslash) and its missing parents, outermost first.
void ForceFolder(const std::string& path);
bool FolderExists(const std::string& path);

// The one rule for the entry names that are extracted (by the installer and by ziptool, on every
// system alike, since the payloads are made for Windows). A name (backslash separators) is unfit
// when
// - it would leave the folder it is extracted into: a leading backslash, a drive or any colon
//   (which would also name an alternate data stream), or a component made only of dots and
//   blanks ("..", and ".. " or "..." which Windows reads as ".." or "."); or
// - Windows would not make the file it names: a component that is a device name (CON, PRN, AUX,
//   NUL, COM0-9, LPT0-9, in any case, with or without an extension), whose data would go to the
//   device, or a component ending in a dot or a blank, which Windows drops (so that "a." and "a"
//   would land on one file).
// Such an entry is skipped as a whole; nothing is made for it.
enum class EntryNameFault { None, LeavesFolder, ReservedOnWindows };
EntryNameFault CheckEntryName(const std::string& name);
// CheckEntryName(name) == EntryNameFault::None.
bool IsSafeEntryName(const std::string& name);
