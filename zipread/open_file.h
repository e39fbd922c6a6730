// An archive file held open by the readers of this folder: closed when the holder goes, unless
// released to an owner that closes it later (the listing's LargeMode keeps its file open).
#pragma once

#include <cstdint>

#include "platform/platform.h"

class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { plat::FileClose(file_); }  // close errors are discarded: the file was only read

  plat::FileHandle& Handle() { return file_; }

  // Gives the open file up to the caller, which then closes it.
  plat::FileHandle Release() {
    plat::FileHandle file = file_;
    file_ = plat::NoFile;
    return file;
  }

  // Reads exactly count bytes at position of a file of fileSize bytes; false when the file does
  // not hold them or the read fails.
  bool ReadExactly(std::uint64_t position, void* buffer, std::uint32_t count, std::uint64_t fileSize) {
    if (position > fileSize || fileSize - position < count) return false;
    std::uint32_t moved = 0;
    return plat::FileReadAt(file_, position, buffer, count, moved) == plat::ErrorSuccess && moved == count;
  }

 private:
  plat::FileHandle file_ = plat::NoFile;
};
