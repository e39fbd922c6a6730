// The parts of the seam that are the same on every system: the input/output error and its text.
#include <string>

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

}  // namespace plat
