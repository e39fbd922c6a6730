// Entry names as the archive stores them, turned into names this system's files can carry.
//
// The ZIP format note (appendix D) says that a name without general purpose bit 11 is in the IBM
// PC code page 437, and one with bit 11 is UTF-8. A code page 437 name is converted to UTF-8; a
// name that claims UTF-8 but is not valid UTF-8 is refused. ziptool names its files by the UTF-8
// name through the seam's UTF-8 calls (the wide calls on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zipformat/zip_format.h"  // FlagUtf8Name, general purpose bit 11

namespace ziptool {

// The UTF-8 form of text in code page 437 (bytes below 0x80 are ASCII and stay as they are).
std::string Cp437ToUtf8(std::string_view text);
// Whether text is well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The UTF-8 form of a stored name with the entry's flags, "/" separators kept; false when a name
// that says it is UTF-8 is not.
bool Utf8EntryName(std::string_view stored, std::uint16_t flags, std::string& name);

}  // namespace ziptool
