// The entry-name rule's cases: its own test (entry_name_rule_test.cpp) and the extract-all test
// (tests/installer/) both go through them.
#pragma once

#include "zipread/entry_name_rule.h"

namespace zqtest {

// The one name rule, row by row. Each name is also tried with "/" for "\\" in the extract-all test
// (tests/installer/), through the listing, which turns every "/" into "\\".
struct NameCase {
  const char* name;
  EntryNameFault fault;
};

inline const NameCase kNameCases[] = {
    // Ordinary names, including ones that only resemble the faults.
    {"a.txt", EntryNameFault::None},
    {"a\\b\\c.txt", EntryNameFault::None},
    {"..a\\b..c", EntryNameFault::None},
    {".hidden", EntryNameFault::None},
    {"folder\\", EntryNameFault::None},
    {"CONSOLE.txt", EntryNameFault::None},
    {"nully", EntryNameFault::None},
    {"COM10", EntryNameFault::None},
    {"LPT", EntryNameFault::None},
    {"xCON", EntryNameFault::None},
    // Leaving the folder.
    {"..", EntryNameFault::LeavesFolder},
    {"..\\a", EntryNameFault::LeavesFolder},
    {"a\\..", EntryNameFault::LeavesFolder},
    {"a\\..\\b", EntryNameFault::LeavesFolder},
    {"\\a", EntryNameFault::LeavesFolder},
    {"C:\\a", EntryNameFault::LeavesFolder},
    {"c:a", EntryNameFault::LeavesFolder},
    {"a:b", EntryNameFault::LeavesFolder},
    // Components of dots and blanks only: Windows reads them as ".." or ".".
    {".. \\escape.txt", EntryNameFault::LeavesFolder},
    {"...\\a", EntryNameFault::LeavesFolder},
    {"a\\. .\\b", EntryNameFault::LeavesFolder},
    {" \\a", EntryNameFault::LeavesFolder},
    {"a\\.\\b", EntryNameFault::LeavesFolder},
    {"CON\\..\\a", EntryNameFault::LeavesFolder},
    // Device names, in any case, with or without extensions, blanks and dots.
    {"CON", EntryNameFault::ReservedOnWindows},
    {"con", EntryNameFault::ReservedOnWindows},
    {"Prn.txt", EntryNameFault::ReservedOnWindows},
    {"aux.tar.gz", EntryNameFault::ReservedOnWindows},
    {"NUL", EntryNameFault::ReservedOnWindows},
    {"nul .txt", EntryNameFault::ReservedOnWindows},
    {"COM1", EntryNameFault::ReservedOnWindows},
    {"com9.log", EntryNameFault::ReservedOnWindows},
    {"COM0", EntryNameFault::ReservedOnWindows},
    {"LPT1.log", EntryNameFault::ReservedOnWindows},
    {"lpt9", EntryNameFault::ReservedOnWindows},
    {"COM\xB9", EntryNameFault::ReservedOnWindows},
    {"CONIN$", EntryNameFault::ReservedOnWindows},
    {"conout$.txt", EntryNameFault::ReservedOnWindows},
    {"sub\\aux\\file.txt", EntryNameFault::ReservedOnWindows},
    {"con\\ok.txt", EntryNameFault::ReservedOnWindows},
    {"nul\\", EntryNameFault::ReservedOnWindows},
    // Trailing dots and blanks, which Windows drops.
    {"a.", EntryNameFault::ReservedOnWindows},
    {"b ", EntryNameFault::ReservedOnWindows},
    {"dir.\\c.txt", EntryNameFault::ReservedOnWindows},
    {"dir \\", EntryNameFault::ReservedOnWindows},
    {"CON.", EntryNameFault::ReservedOnWindows},
};

inline const char* FaultName(EntryNameFault fault) {
  switch (fault) {
    case EntryNameFault::None:
      return "None";
    case EntryNameFault::LeavesFolder:
      return "LeavesFolder";
    case EntryNameFault::ReservedOnWindows:
      return "ReservedOnWindows";
  }
  return "?";
}

}  // namespace zqtest
