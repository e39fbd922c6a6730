// The folder helpers of the UTF-8 calls, the same on every system (platform.h). In an object file
// of their own, so that a program that names no file in UTF-8, such as Setup, does not carry them.
#include <string>

#include "platform/folder_walk.h"
#include "platform/platform.h"

namespace plat {

bool FolderExistsUtf8(const std::string& path) {
  const std::uint32_t attributes = GetFileAttributesUtf8(path);
  return attributes != InvalidFileAttributes && (attributes & FileAttributeDirectory) != 0;
}

void ForceFolderUtf8(const std::string& path) { detail::ForceFolderWith(path, FolderExistsUtf8, CreateDirectoryUtf8); }

}  // namespace plat
