// The one rule for the entry names that are extracted: by Setup's extract-all, by ziptool and by
// mksetup's check of a payload, on every system alike, since the payloads are made for Windows.
#pragma once

#include <string>

// A name (backslash separators, as the listing gives it) is unfit when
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
