// The seam on Windows, continued: file names in UTF-8, for the command-line tools. They convert
// between UTF-8, UTF-16 and the ANSI code page, and name files through the wide calls.
//
// Kept apart from platform_win32.cpp so that a program that calls none of them, such as Setup,
// does not carry them: the linker takes an object file from the library only for a function the
// program uses.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace plat {

namespace {

// text in the code page (CP_UTF8 or CP_ACP) as UTF-16; false when it is no valid text there.
bool ToWide(const std::string& text, unsigned codePage, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > 0x7FFFFFFF) return false;
  const int length = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (count <= 0) return false;
  wide.resize(static_cast<std::size_t>(count));
  return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), count) == count;
}

}  // namespace

bool FileNameToUtf8(const std::string& name, std::string& utf8) {
  utf8.clear();
  std::wstring wide;
  if (!ToWide(name, CP_ACP, wide)) return false;
  if (wide.empty()) return true;
  const int count = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  utf8.resize(static_cast<std::size_t>(bytes));
  return ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, utf8.data(), bytes, nullptr, nullptr) == bytes;
}

std::uint32_t GetFileAttributesUtf8(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, CP_UTF8, wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return InvalidFileAttributes;
  }
  return ::GetFileAttributesW(wide.c_str());
}

bool CreateDirectoryUtf8(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, CP_UTF8, wide)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return ::CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

std::uint32_t MoveFileReplacingUtf8(const std::string& from, const std::string& to) {
  std::wstring wideFrom, wideTo;
  if (!ToWide(from, CP_UTF8, wideFrom) || !ToWide(to, CP_UTF8, wideTo)) return ERROR_INVALID_NAME;
  // A read-only file or a folder is never replaced (access denied), as CreateFile would not replace
  // it. MoveFileEx refuses both on Windows, but not every implementation of it does: asked first.
  const DWORD existing = ::GetFileAttributesW(wideTo.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return ERROR_ACCESS_DENIED;
  return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) ? ErrorSuccess : ::GetLastError();
}

bool Utf8ToFileName(const std::string& utf8, std::string& name) {
  name.clear();
  std::wstring text;
  if (!ToWide(utf8, CP_UTF8, text)) return false;
  if (text.empty()) return true;
  const int wide = static_cast<int>(text.size());
  // No best fit: a character the code page lacks must not turn into a look-alike (or a separator).
  BOOL lossy = FALSE;
  const int bytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, nullptr, &lossy);
  if (bytes <= 0 || lossy) return false;
  name.resize(static_cast<std::size_t>(bytes));
  lossy = FALSE;
  if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wide, name.data(), bytes, nullptr, &lossy) != bytes ||
      lossy) {
    name.clear();
    return false;
  }
  return true;
}

}  // namespace plat
