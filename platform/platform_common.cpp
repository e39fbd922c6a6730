// The parts of the seam that are the same on every system: the input/output error and its text,
// and the folder helpers built on the seam's own calls.
#include <string>

#include "platform/folder_walk.h"
#include "platform/platform.h"

namespace plat {

IoError::IoError(std::uint32_t code) : code_(code), text_{} {
  const std::string text = IoErrorText(code);
  text.copy(text_, sizeof text_ - 1);
}

std::string IoErrorText(std::uint32_t code) {
  switch (code) {
    case ErrorFileNotFound:
      return "File not found";
    case ErrorPathNotFound:
      return "Path not found";
    case ErrorAccessDenied:
      return "File access denied";
    case ErrorDiskFull:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(code);
  }
}

bool FolderExists(const std::string& path) {
  const std::uint32_t attributes = GetFileAttributesA(path.c_str());
  return attributes != InvalidFileAttributes && (attributes & FileAttributeDirectory) != 0;
}

namespace detail {

void ForceFolderWith(const std::string& path, bool (*exists)(const std::string&), bool (*make)(const std::string&)) {
  if (path.empty()) return;
  const std::string folder = path.substr(0, path.size() - 1);
  if (folder.size() <= 2) return;  // a bare drive such as C: is never created
  if (exists(folder)) return;
  const std::size_t cut = folder.find_last_of("\\:");
  const std::string parent = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  if (parent == folder) return;  // the folder ends in a separator, as after a doubled backslash
  ForceFolderWith(parent, exists, make);
  make(folder);  // a failure shows when the folder is used
}

}  // namespace detail

void ForceFolder(const std::string& path) {
  detail::ForceFolderWith(path, FolderExists, [](const std::string& folder) { return CreateDirectoryA(folder.c_str()); });
}

}  // namespace plat
