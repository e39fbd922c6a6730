// The status codes in words: the one vocabulary of the engine's results (unzip.h).
#include <string>

#include "unzip/unzip.h"

// Maps an engine status code to a short English phrase; only the unsupported case uses the method
// number, and an unknown code comes back as its number.
std::string StatusText(std::int32_t status, std::int32_t method) {
  switch (status) {
    case StatusOk:
      return "OK";
    case StatusBadCrc:
      return "bad CRC";
    case StatusWriteFailed:
      return "cannot write";
    case StatusReadFailed:
      return "truncated";
    case StatusBadData:
      return "damaged data";
    case StatusAborted:
      return "interrupted";
    case StatusUnsupported:
      // Method 9 gives "unsupported method 9"; NoMethod leaves the number out.
      return method == NoMethod ? "unsupported method" : "unsupported method " + std::to_string(method);
    case StatusEncrypted:
      return "encrypted";
    case StatusBusy:
      return "engine busy";
    default:
      return "status " + std::to_string(status);
  }
}
