// File-system helpers for tests, fuzz targets and benchmarks, written against the platform seam so
// that they behave the same on both backends. Paths are the program's own (Windows form:
// "Z:\tmp\..." on Linux). The GoogleTest fixture that gives each test a folder of its own is in
// tests/support/fixtures/temp_folder_test.h.
#pragma once

#include <string>

#include "tests/support/bytes.h"

namespace zqtest {

// A fresh folder under the temporary folder, removed with its content at destruction.
// Path() ends in a backslash.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const Bytes& data);
void WriteFileText(const std::string& path, const std::string& text);
// Throws std::runtime_error when the file cannot be read.
Bytes ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);    // a file, not a folder
bool FolderExists(const std::string& path);  // a folder
// The process's current folder, in the program's path form, ending in a backslash.
std::string CurrentFolder();
// Removes a file or a folder tree; missing paths are fine.
void RemoveTree(const std::string& path);

}  // namespace zqtest
