// The entry-name rule: a name is taken apart at its backslashes, and each component is judged on
// its own; a component that leaves the folder outweighs one that Windows reserves.
#include "zipread/entry_name_rule.h"

#include <algorithm>
#include <string_view>

namespace {

bool IsDotOrSpace(char c) { return c == '.' || c == ' '; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Whether a component names one of the devices that Windows finds in every folder. The device
// is reached whatever the case and whatever follows the name after a dot ("con.txt", "NUL.tar.gz"),
// and blanks before that dot do not count ("nul .txt"). The port numbers include 0 and the
// superscript digits 1 to 3 of the ANSI code page (0xB9, 0xB2, 0xB3), which Windows reserves too.
bool IsDeviceName(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsUpper(stem, device)) return true;
  }
  if (stem.size() != 4 || !(EqualsUpper(stem.substr(0, 3), "COM") || EqualsUpper(stem.substr(0, 3), "LPT")))
    return false;
  const unsigned char digit = static_cast<unsigned char>(stem[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The fault of one component (the text between two backslashes; never empty here).
EntryNameFault ComponentFault(std::string_view component) {
  // "..", and what Windows turns into it or into "." by dropping trailing dots and blanks (".. ", "...").
  if (std::all_of(component.begin(), component.end(), IsDotOrSpace)) return EntryNameFault::LeavesFolder;
  // Windows drops a trailing dot or blank from a name, so "a." and "a" would be one file.
  if (IsDotOrSpace(component.back())) return EntryNameFault::ReservedOnWindows;
  if (IsDeviceName(component)) return EntryNameFault::ReservedOnWindows;
  return EntryNameFault::None;
}

}  // namespace

EntryNameFault CheckEntryName(const std::string& name) {
  if ((!name.empty() && name[0] == '\\') || name.find(':') != std::string::npos) return EntryNameFault::LeavesFolder;
  EntryNameFault fault = EntryNameFault::None;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    // An empty component (the end of a folder name, or a doubled backslash) names nothing.
    if (end > start) {
      const EntryNameFault here = ComponentFault(std::string_view(name).substr(start, end - start));
      if (here == EntryNameFault::LeavesFolder) return here;
      if (fault == EntryNameFault::None) fault = here;
    }
    start = end + 1;
  }
  return fault;
}

bool IsSafeEntryName(const std::string& name) { return CheckEntryName(name) == EntryNameFault::None; }
