// Test helpers for the file system, written against the platform seam so that they behave the
// same on both backends. Paths are the program's own (Windows form: "Z:\tmp\..." on Linux).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zqtest {

using Bytes = std::vector<std::uint8_t>;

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

// A test fixture that gives every test its own TempFolder and restores the current folder after
// the test (the engine's folder walk changes it).
class TempFolderTest : public ::testing::Test {
 protected:
  TempFolderTest();
  ~TempFolderTest() override;
  const std::string& Dir() const { return folder_.Path(); }
  std::string PathOf(const std::string& name) const { return folder_.Path() + name; }

 private:
  std::string savedCurrent_;
  TempFolder folder_;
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

// Bytes of a string, for fixtures.
Bytes ToBytes(const std::string& text);
// Deterministic test data: a mix of text-like runs and noise.
Bytes SampleData(std::size_t size, std::uint32_t seed);
Bytes RandomBytes(std::size_t size, std::uint32_t seed);

}  // namespace zqtest
