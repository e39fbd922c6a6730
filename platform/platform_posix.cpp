// The seam on POSIX systems: gives Linux the Windows behaviour that the rest of the program
// relies on, so that the code above the seam is the same on both systems.
//
// Design notes:
// - Paths arrive in Windows form. Drive "Z:" (either case) stands for "/", a path without a drive
//   is relative to the current folder, "\" and "/" both separate. Other drives do not exist.
//   "." and ".." are resolved on the text, as Windows does, before the system sees the path.
// - Every failure is turned into the Windows error code once, here at the edge (FromErrno), and
//   GetLastError() reports the code of the last failing call of this thread.
// - The read-only attribute is the owner's write permission. Windows refuses to replace or
//   delete a read-only file even for an administrator, so the write bit is checked explicitly
//   instead of relying on EACCES (which root never gets).
// - There is no message queue; host "windows" are registered callbacks, the message box asks on
//   the terminal, and resources are registered by the program itself.
//
// This file may use POSIX and Linux interfaces; nothing outside platform/ may.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace {

// --- Windows codes used only inside this backend ------------------------------------------------

constexpr std::uint32_t ErrorGenFailure = 31;
constexpr std::uint32_t ErrorInvalidHandle = 6;
constexpr std::uint32_t ErrorTooManyOpenFiles = 4;
constexpr std::uint32_t ErrorNotEnoughMemory = 8;
constexpr std::uint32_t ErrorNotSameDevice = 17;
constexpr std::uint32_t ErrorNotReady = 21;
constexpr std::uint32_t ErrorSharingViolation = 32;
constexpr std::uint32_t ErrorBadNetPath = 53;
constexpr std::uint32_t ErrorInvalidParameter = 87;
constexpr std::uint32_t ErrorInvalidName = 123;
constexpr std::uint32_t ErrorDirNotEmpty = 145;
constexpr std::uint32_t ErrorFilenameExcedRange = 206;
constexpr std::uint32_t ErrorFileTooLarge = 223;
constexpr std::uint32_t ErrorDirectory = 267;
constexpr std::uint32_t ErrorIoDevice = 1117;
constexpr std::uint32_t ErrorCantResolveFilename = 1921;

// ShellExecute results: above 32 is success; these are its failure values.
constexpr std::intptr_t ShellSuccess = 42;
constexpr std::intptr_t ShellOutOfMemory = 8;
constexpr std::intptr_t ShellBadFormat = 11;
constexpr std::intptr_t ShellNoAssociation = 31;

constexpr int IdOk = 1;
constexpr std::uint32_t MbTypeMask = 0x0F;

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t UnixEpochAsFileTime = 116444736000000000;
constexpr std::int64_t FileTimeUnitsPerSecond = 10000000;
// File times are signed 64-bit values on Windows; larger ones are refused.
constexpr std::uint64_t FileTimeLimit = 0x8000000000000000u;

// --- The seam's own state: the little that emulates what Windows keeps for a process ---------

// GetLastError(): the code of the last failing call, per thread as on Windows.
thread_local std::uint32_t lastError = ErrorSuccess;

// The one module handle of the program (GetModuleHandleA); only its address matters.
const char ownModuleTag = 0;

struct Resource {
  std::string type;
  std::uintptr_t id;
  const void* data;
  std::uint32_t size;
};

struct HostWindow {
  WindowProcedure procedure;
  void* context;
};

struct Registries {
  std::mutex lock;
  // Resources made known by RegisterResource; a handle is the address of its record.
  std::vector<std::unique_ptr<Resource>> resources;
  // Host windows made by CreateHostWindow; a handle is the address of its record.
  std::vector<std::unique_ptr<HostWindow>> windows;
  // Key states for GetAsyncKeyState, set by SetSimulatedKeyDown (virtual keys 0 to 255).
  std::array<bool, 256> keysDown{};
  // The error the next close of a file open for writing reports (SetSimulatedCloseError).
  std::uint32_t closeError = 0;
};

Registries& State() {
  static Registries registries;
  return registries;
}

// The flag that InstallInterruptHandler's signal handler sets; a plain pointer, since the handler
// may touch nothing else.
volatile std::sig_atomic_t* interruptFlag = nullptr;

// --- Errors ------------------------------------------------------------------------------------

bool Fail(std::uint32_t code) {
  lastError = code;
  return false;
}

bool IsFolder(const std::string& native) {
  struct stat info;
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder holding a native path, "." when it names none.
std::string ParentOf(const std::string& native) {
  std::string path = native;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The Windows code for errno e of a call on the native path (empty when no path was involved).
// ENOENT becomes "file not found" when the folder exists and "path not found" when it does not.
std::uint32_t FromErrno(int e, const std::string& native = std::string()) {
  switch (e) {
    case 0:
      return ErrorSuccess;
    case ENOENT:
      return native.empty() || IsFolder(ParentOf(native)) ? ErrorFileNotFound : ErrorPathNotFound;
    case ENOTDIR:
      return ErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ErrorAccessDenied;
    case EEXIST:
      return ErrorAlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return ErrorDiskFull;
    case ENAMETOOLONG:
      return ErrorFilenameExcedRange;
    case ENOTEMPTY:
      return ErrorDirNotEmpty;
    case EBUSY:
    case ETXTBSY:
      return ErrorSharingViolation;
    case EMFILE:
    case ENFILE:
      return ErrorTooManyOpenFiles;
    case ENOMEM:
      return ErrorNotEnoughMemory;
    case EINVAL:
      return ErrorInvalidParameter;
    case EBADF:
      return ErrorInvalidHandle;
    case EIO:
      return ErrorIoDevice;
    case ELOOP:
      return ErrorCantResolveFilename;
    case EFBIG:
      return ErrorFileTooLarge;
    case EXDEV:
      return ErrorNotSameDevice;
    case ENXIO:
    case ENODEV:
      return ErrorNotReady;
    default:
      return ErrorGenFailure;
  }
}

// --- Paths -------------------------------------------------------------------------------------

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters that no Windows file name may hold (the drive colon is taken off before).
bool IsInvalidNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Turns a program path into the native path, or gives the Windows code for a path that cannot
// exist: 87 for none, 3 for an empty path or another drive, 53 for a network path, 123 for a
// name with a character Windows forbids.
std::uint32_t ToNative(const char* path, std::string& native) {
  native.clear();
  if (path == nullptr) return ErrorInvalidParameter;
  std::string text(path);
  if (text.empty()) return ErrorPathNotFound;
  std::size_t pos = 0;
  bool absolute = false;
  if (text.size() >= 2 && text[1] == ':') {
    char drive = text[0];
    if (drive != 'Z' && drive != 'z') return ErrorPathNotFound;
    // "Z:\name" is rooted; "Z:name" and "Z:" are relative to the drive's current folder, which
    // is the current folder, Z: being the only drive.
    pos = 2;
    absolute = text.size() > pos && IsSeparator(text[pos]);
  } else if (IsSeparator(text[0])) {
    if (text.size() >= 2 && IsSeparator(text[1])) return ErrorBadNetPath;
    absolute = true;
  }
  bool trailingSeparator = text.size() > pos && IsSeparator(text.back());

  std::vector<std::string> parts;
  std::size_t leadingUp = 0;  // ".." of a relative path that climb above its start
  while (pos < text.size()) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end == pos) break;
    std::string part = text.substr(pos, end - pos);
    pos = end;
    if (std::any_of(part.begin(), part.end(), IsInvalidNameChar)) return ErrorInvalidName;
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (!absolute) {
        ++leadingUp;
      }
      continue;
    }
    parts.push_back(part);
  }

  std::string out;
  if (absolute) out.push_back('/');
  for (std::size_t i = 0; i < leadingUp; ++i) out.append("../");
  for (const std::string& part : parts) out.append(part).push_back('/');
  if (out.empty()) out.append("./");
  if (!trailingSeparator && out.size() > 1) out.pop_back();
  native = std::move(out);
  return ErrorSuccess;
}

// A native absolute path in program form: "/tmp/x" is "Z:\tmp\x".
std::string ToProgramPath(const std::string& native) {
  std::string out = "Z:";
  bool lastWasSeparator = false;
  for (char c : native) {
    if (c == '/') {
      if (!lastWasSeparator) out += '\\';
      lastWasSeparator = true;
    } else {
      out += c;
      lastWasSeparator = false;
    }
  }
  if (out.size() == 2) out += '\\';
  return out;
}

std::string NativeCurrentFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// The native path made absolute against the current folder.
std::string Absolute(const std::string& native) {
  if (!native.empty() && native[0] == '/') return native;
  std::string base = NativeCurrentFolder();
  if (base.empty() || base.back() != '/') base += '/';
  return native == "./" || native == "." ? base : base + native;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// --- Files -------------------------------------------------------------------------------------

int ToDescriptor(FileHandle file) { return static_cast<int>(file); }

bool OwnerMayWrite(const struct stat& info) { return (info.st_mode & S_IWUSR) != 0; }

// Windows refuses to replace or delete a read-only file, and to open a folder as a file. A new
// file is only ever written into a regular file of that name: a symbolic link, a FIFO, a device
// or a socket in its place is refused as a folder is, so that nothing planted there can redirect
// the write or block the program.
std::uint32_t CheckReplaceable(const std::string& native) {
  struct stat info;
  if (::lstat(native.c_str(), &info) != 0) return ErrorSuccess;  // the open reports what is wrong
  if (!S_ISREG(info.st_mode)) return ErrorAccessDenied;
  if (!OwnerMayWrite(info)) return ErrorAccessDenied;
  return ErrorSuccess;
}

std::uint32_t EraseFile(const char* path) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return error;
  struct stat info;
  if (::lstat(native.c_str(), &info) != 0) return FromErrno(errno, native);
  if (S_ISDIR(info.st_mode)) return ErrorAccessDenied;
  if (!S_ISLNK(info.st_mode) && !OwnerMayWrite(info)) return ErrorAccessDenied;
  if (::unlink(native.c_str()) != 0) return FromErrno(errno, native);
  return ErrorSuccess;
}

// --- The temporary folder ------------------------------------------------------------------------
//
// On Windows %TEMP% belongs to the user alone, and the program relies on that: it writes the work
// file there, extracts into it and starts a program from it. TMPDIR, or /tmp, is often shared with
// every other user, who could plant files, folders or links there in advance. So the temporary
// folder is TMPDIR itself only when it is private already (owned by the user, writable by nobody
// else); otherwise it is a folder of the user's own inside it, made with mkdir (which never follows
// a link and fails when the name exists) and mode 0700. A folder of that name that exists already
// is taken only when it is a folder, not a link, owned by the user and of mode 0700 exactly; a
// name squatted by anything else is passed over for the next one, and when all the names that a
// later call would find again are squatted, the folder gets a random name (mkdtemp).
//
// A private folder is only as safe as the folder that holds it: whoever may rename entries there
// may swap it. That is the owner of the holding folder (so it must be the user or root), and
// anyone who may write to it unless its sticky bit is set. Where that does not hold, there is no
// temporary folder (the call fails) rather than one that someone else controls.

constexpr int PrivateFolderAttempts = 16;

bool WritableByOthers(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Opens the folder name (never through a link) and makes sure it is the user's own with mode
// 0700; a folder this call has just made gets that mode (the umask may have taken bits away).
bool TakePrivateFolder(const std::string& name, bool justMade) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  if (ok && justMade && (info.st_mode & 07777) != 0700) {
    ok = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &info) == 0;
  }
  ok = ok && (info.st_mode & 07777) == 0700;
  ::close(fd);
  return ok;
}

// The native path of the user's temporary folder (see above), or the Windows error code.
std::uint32_t UsersTempFolder(std::string& native) {
  const char* variable = std::getenv("TMPDIR");
  const std::string named = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
  // The real path: a link on the way, which someone may change, is looked at once, here.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(named.c_str(), nullptr), &std::free);
  if (real == nullptr) return FromErrno(errno, Absolute(named));
  std::string base(real.get());
  struct stat info;
  if (::stat(base.c_str(), &info) != 0) return FromErrno(errno, base);
  if (!S_ISDIR(info.st_mode)) return ErrorDirectory;
  const uid_t user = ::geteuid();
  if (info.st_uid == user && !WritableByOthers(info)) {
    native = base;
    return ErrorSuccess;
  }
  if ((info.st_uid != user && info.st_uid != 0) || (WritableByOthers(info) && (info.st_mode & S_ISVTX) == 0))
    return ErrorAccessDenied;
  if (base.back() != '/') base += '/';
  const std::string stem = base + "zq-" + std::to_string(user);
  for (int attempt = 0; attempt < PrivateFolderAttempts; ++attempt) {
    const std::string name = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    bool made = ::mkdir(name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return FromErrno(errno, name);
    if (TakePrivateFolder(name, made)) {
      native = name;
      return ErrorSuccess;
    }
  }
  // Every name that can be found again is squatted: a name no one can guess, for this call.
  std::string unguessable = stem + "-XXXXXX";
  if (::mkdtemp(unguessable.data()) == nullptr) return FromErrno(errno, unguessable);
  if (!TakePrivateFolder(unguessable, true)) return ErrorAccessDenied;
  native = unguessable;
  return ErrorSuccess;
}

// --- Times -------------------------------------------------------------------------------------

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  std::int64_t yearOfEra = year - era * 400;
  std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Seconds east of UTC of the local time zone now.
std::int64_t CurrentUtcOffsetSeconds() {
  ::tzset();  // Windows follows a change of the time zone at once; so does this.
  std::time_t now = std::time(nullptr);
  struct tm local;
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// --- Launch ------------------------------------------------------------------------------------

// Splits a parameter string as a Windows command line is split: blanks separate, double quotes
// group, a backslash before a quote makes it literal.
std::vector<std::string> SplitParameters(const char* parameters) {
  std::vector<std::string> out;
  if (parameters == nullptr) return out;
  std::string current;
  bool inQuotes = false;
  bool any = false;
  for (const char* p = parameters; *p != '\0'; ++p) {
    char c = *p;
    if (c == '\\' && p[1] == '"') {
      current += '"';
      any = true;
      ++p;
    } else if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (any) out.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  std::string list(path);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate = folder + "/" + program;
      struct stat info;
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

std::intptr_t ShellCodeFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return ErrorFileNotFound;
    case ENOTDIR:
      return ErrorPathNotFound;
    case ENOMEM:
      return ShellOutOfMemory;
    case ENOEXEC:
    case ELIBBAD:
      return ShellBadFormat;
    case EACCES:
    case EPERM:
      return ErrorAccessDenied;
    default:
      return ShellNoAssociation;
  }
}

void WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Starts program with arguments in folder, detached (double fork: the started process is
// adopted by init, so nothing waits for it and no zombie stays). Its standard input is
// /dev/null. A pipe closed on exec tells whether the program could be started.
std::intptr_t SpawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder) {
  // Everything the children use is prepared before the fork.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* programPath = program.c_str();
  const char* folderPath = folder.empty() ? nullptr : folder.c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return ShellOutOfMemory;
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return ShellOutOfMemory;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int e = errno;
        WriteAll(report[1], &e, sizeof e);
      }
      ::_exit(0);
    }
    if (folderPath != nullptr && ::chdir(folderPath) != 0) {
      int e = errno;
      WriteAll(report[1], &e, sizeof e);
      ::_exit(127);
    }
    int nullInput = ::open("/dev/null", O_RDONLY);
    if (nullInput >= 0 && nullInput != STDIN_FILENO) {
      ::dup2(nullInput, STDIN_FILENO);
      ::close(nullInput);
    }
    ::execv(programPath, argv.data());
    int e = errno;
    WriteAll(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int childError = 0;
  std::size_t got = 0;
  while (got < sizeof childError) {
    ssize_t n = ::read(report[0], reinterpret_cast<char*>(&childError) + got, sizeof childError - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(report[0]);
  if (got == 0) return ShellSuccess;
  return ShellCodeFromErrno(childError);
}

}  // namespace

// --- Byte-wise file access -----------------------------------------------------------------------

namespace {

// Opens path read-only: 0 with fd set, or the error.
std::uint32_t OpenReadOnly(const char* path, int& fd) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return error;
  fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? FromErrno(errno, native) : ErrorSuccess;
}

// pread until count bytes or the end of the file; 0 or the errno of a failed read.
int ReadAtDescriptor(int fd, std::uint64_t position, void* buffer, std::uint32_t count, std::uint32_t& moved) {
  static_assert(sizeof(off_t) == 8, "64-bit file positions");
  char* out = static_cast<char*>(buffer);
  moved = 0;
  if (position > static_cast<std::uint64_t>(INT64_MAX) - count) return EINVAL;
  while (moved < count) {
    ssize_t n = ::pread(fd, out + moved, count - moved, static_cast<off_t>(position + moved));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    moved += static_cast<std::uint32_t>(n);
  }
  return 0;
}

}  // namespace

std::uint32_t FileOpenRead(const char* path, FileHandle& file) {
  file = NoFile;
  int fd = -1;
  if (std::uint32_t error = OpenReadOnly(path, fd)) return error;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return ErrorAccessDenied;
  }
  file = fd;
  return ErrorSuccess;
}

std::uint32_t FileOpenReadAt(const char* path, FileHandle& file, std::uint64_t position, void* buffer,
                             std::uint32_t count, std::uint32_t& moved, std::uint32_t& readError) {
  moved = 0;
  readError = ErrorSuccess;
  // Only a read tells a folder without asking; a read of nothing cannot.
  if (count == 0) return FileOpenRead(path, file);
  file = NoFile;
  int fd = -1;
  if (std::uint32_t error = OpenReadOnly(path, fd)) return error;
  // A folder opens for reading here and fails the read; it is refused as FileOpenRead refuses it.
  const int error = ReadAtDescriptor(fd, position, buffer, count, moved);
  if (error == EISDIR) {
    ::close(fd);
    moved = 0;
    return ErrorAccessDenied;
  }
  file = fd;
  if (error != 0) readError = FromErrno(error);
  return ErrorSuccess;
}

std::uint32_t FileCreate(const char* path, FileHandle& file) {
  file = NoFile;
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return error;
  if (std::uint32_t error = CheckReplaceable(native)) return error;
  // The check above and the open are two steps; the open holds on its own. O_NOFOLLOW refuses a
  // symbolic link put in place meanwhile, O_NONBLOCK keeps a FIFO from holding the open, and the
  // opened file is kept only when it is a regular file (O_TRUNC does nothing to anything else).
  int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ELOOP ? ErrorAccessDenied : FromErrno(errno, native);
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ErrorAccessDenied;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file = fd;
  return ErrorSuccess;
}

std::uint32_t FileSeek(FileHandle file, std::uint64_t position) {
  if (file == NoFile) return ErrorInvalidHandle;
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return FromErrno(EINVAL);
  if (::lseek(ToDescriptor(file), static_cast<off_t>(position), SEEK_SET) < 0) return FromErrno(errno);
  return ErrorSuccess;
}

std::uint32_t FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& moved) {
  moved = 0;
  if (file == NoFile) return ErrorInvalidHandle;
  char* out = static_cast<char*>(buffer);
  while (moved < count) {
    ssize_t n = ::read(ToDescriptor(file), out + moved, count - moved);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    moved += static_cast<std::uint32_t>(n);
  }
  return ErrorSuccess;
}

std::uint32_t FileReadAt(FileHandle file, std::uint64_t position, void* buffer, std::uint32_t count,
                         std::uint32_t& moved) {
  moved = 0;
  if (file == NoFile) return ErrorInvalidHandle;
  const int error = ReadAtDescriptor(ToDescriptor(file), position, buffer, count, moved);
  return error == 0 ? ErrorSuccess : FromErrno(error);
}

std::uint32_t FileWrite(FileHandle file, const void* data, std::uint32_t count, std::uint32_t& moved) {
  moved = 0;
  if (file == NoFile) return ErrorInvalidHandle;
  const char* in = static_cast<const char*>(data);
  while (moved < count) {
    ssize_t n = ::write(ToDescriptor(file), in + moved, count - moved);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return ErrorDiskFull;
    moved += static_cast<std::uint32_t>(n);
  }
  return ErrorSuccess;
}

std::uint32_t FileSize(FileHandle file, std::uint64_t& size) {
  size = 0;
  if (file == NoFile) return ErrorInvalidHandle;
  struct stat info;
  if (::fstat(ToDescriptor(file), &info) != 0) return FromErrno(errno);
  size = static_cast<std::uint64_t>(info.st_size);
  return ErrorSuccess;
}

std::uint32_t FileClose(FileHandle& file) {
  if (file == NoFile) return ErrorSuccess;
  int fd = ToDescriptor(file);
  file = NoFile;
  std::uint32_t simulated = 0;
  {
    Registries& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.closeError != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) {
      simulated = state.closeError;
      state.closeError = 0;
    }
  }
  // The descriptor is released even when close reports an error; it must not be closed again.
  if (::close(fd) != 0 && errno != EINTR) return FromErrno(errno);
  return simulated;
}

std::uint32_t FileErase(const char* path) { return EraseFile(path); }

// --- Folders, attributes, times -----------------------------------------------------------------

bool SetCurrentDirectoryA(const char* path) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return Fail(error);
  if (::chdir(native.c_str()) != 0) {
    int e = errno;
    struct stat info;
    if (e == ENOTDIR && ::stat(native.c_str(), &info) == 0) return Fail(ErrorDirectory);
    return Fail(FromErrno(e, native));
  }
  return true;
}

bool CreateDirectoryA(const char* path) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return Fail(error);
  if (::mkdir(native.c_str(), 0777) != 0) return Fail(FromErrno(errno, native));
  return true;
}

std::uint32_t GetLastError() { return lastError; }

std::uint32_t GetFileAttributesA(const char* path) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) {
    lastError = error;
    return InvalidFileAttributes;
  }
  struct stat info;
  if (::stat(native.c_str(), &info) != 0) {
    lastError = FromErrno(errno, native);
    return InvalidFileAttributes;
  }
  if (S_ISDIR(info.st_mode)) return FileAttributeDirectory;
  constexpr std::uint32_t FileAttributeArchive = 0x20;
  return OwnerMayWrite(info) ? FileAttributeArchive : (FileAttributeArchive | FileAttributeReadOnly);
}

bool SetFileAttributesA(const char* path, std::uint32_t attributes) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return Fail(error);
  struct stat info;
  if (::lstat(native.c_str(), &info) != 0) return Fail(FromErrno(errno, native));
  // A folder's read-only bit does not stop writing into it on Windows; it is accepted and ignored.
  // So is the attribute of a symbolic link, which Windows sets on the link itself, not on what it
  // names: a link has no mode of its own here, and the file it names is left alone.
  if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return true;
  mode_t mode = info.st_mode & 07777;
  if (attributes & FileAttributeReadOnly) {
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    mode |= S_IWUSR;
  }
  if (mode != (info.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) return Fail(FromErrno(errno, native));
  return true;
}

bool DeleteFileA(const char* path) {
  std::uint32_t error = EraseFile(path);
  return error == ErrorSuccess ? true : Fail(error);
}

std::uint32_t GetTempPathA(std::uint32_t bufferLength, char* buffer) {
  std::string native;
  if (std::uint32_t error = UsersTempFolder(native)) {
    lastError = error;
    return 0;
  }
  std::string path = ToProgramPath(native);
  if (path.back() != '\\') path += '\\';
  std::uint32_t length = static_cast<std::uint32_t>(path.size());
  if (buffer == nullptr || length + 1 > bufferLength) return length + 1;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return length;
}

std::string ModuleFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buffer.size())
      return ToProgramPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentDirectory() {
  std::string native = NativeCurrentFolder();
  if (native.empty()) return std::string();  // the current folder is gone or unreachable
  std::string path = ToProgramPath(native);
  if (path.back() != '\\') path += '\\';
  return path;
}

bool RemoveDirectoryA(const char* path) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return Fail(error);
  if (::rmdir(native.c_str()) != 0) {
    int e = errno;
    struct stat info;
    if (e == ENOTDIR && ::stat(native.c_str(), &info) == 0) return Fail(ErrorDirectory);
    return Fail(FromErrno(e, native));
  }
  return true;
}

std::vector<std::string> ListFolder(const char* path) {
  std::vector<std::string> names;
  std::string native;
  if (ToNative(path, native) != ErrorSuccess) return names;
  DIR* folder = ::opendir(native.c_str());
  if (folder == nullptr) return names;
  while (const struct dirent* entry = ::readdir(folder)) {
    std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

bool SystemTimeToFileTime(const SystemTime& time, FileTime& fileTime) {
  if (time.Year < 1601 || time.Year > 30827 || time.Month < 1 || time.Month > 12 || time.Day < 1 ||
      time.Day > DaysInMonth(time.Year, time.Month) || time.Hour >= 24 || time.Minute >= 60 || time.Second >= 60 ||
      time.Milliseconds >= 1000)
    return Fail(ErrorInvalidParameter);
  std::int64_t days = DaysFromCivil(time.Year, time.Month, time.Day) - DaysFromCivil(1601, 1, 1);
  std::int64_t seconds = days * 86400 + time.Hour * 3600 + time.Minute * 60 + time.Second;
  fileTime = static_cast<FileTime>(seconds * FileTimeUnitsPerSecond + time.Milliseconds * 10000);
  return true;
}

// Like Windows, the conversion applies the time zone's bias of the present moment (daylight
// saving time included when it is in effect now), whatever the date being converted.
bool LocalFileTimeToFileTime(FileTime local, FileTime& universal) {
  if (local >= FileTimeLimit) return Fail(ErrorInvalidParameter);
  std::int64_t result = static_cast<std::int64_t>(local) - CurrentUtcOffsetSeconds() * FileTimeUnitsPerSecond;
  if (result < 0) return Fail(ErrorInvalidParameter);
  universal = static_cast<FileTime>(result);
  return true;
}

bool SetFileTime(FileHandle file, FileTime lastWrite) {
  if (file == NoFile) return Fail(ErrorInvalidHandle);
  // 0 leaves the time as it is on Windows, and so does all ones (which also stops updates there).
  if (lastWrite == 0 || lastWrite == ~FileTime{0}) return true;
  if (lastWrite >= FileTimeLimit) return Fail(ErrorInvalidParameter);
  std::int64_t sinceUnixEpoch = static_cast<std::int64_t>(lastWrite) - UnixEpochAsFileTime;
  std::int64_t seconds = sinceUnixEpoch / FileTimeUnitsPerSecond;
  std::int64_t rest = sinceUnixEpoch % FileTimeUnitsPerSecond;
  if (rest < 0) {
    rest += FileTimeUnitsPerSecond;
    seconds -= 1;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(rest * 100);
  if (::futimens(ToDescriptor(file), times) != 0) return Fail(FromErrno(errno));
  return true;
}

bool GetFileLastWriteTime(const char* path, FileTime& lastWrite) {
  std::string native;
  if (std::uint32_t error = ToNative(path, native)) return Fail(error);
  struct stat info;
  if (::stat(native.c_str(), &info) != 0) return Fail(FromErrno(errno, native));
  std::int64_t value = static_cast<std::int64_t>(info.st_mtim.tv_sec) * FileTimeUnitsPerSecond +
                       static_cast<std::int64_t>(info.st_mtim.tv_nsec) / 100 + UnixEpochAsFileTime;
  if (value < 0) return Fail(ErrorInvalidParameter);
  lastWrite = static_cast<FileTime>(value);
  return true;
}

// --- Module and resources -----------------------------------------------------------------------

void RestrictLibrarySearch() {
  // The dynamic loader looks in neither the program's folder nor the current folder by itself.
}

ModuleHandle GetModuleHandleA(const char* moduleName) {
  ModuleHandle own = const_cast<char*>(&ownModuleTag);
  if (moduleName == nullptr) return own;
  std::string self = ModuleFileName();
  std::string selfName = self.substr(self.find_last_of("\\:") + 1);
  std::string name(moduleName);
  if (EqualsIgnoringCase(name, selfName) || EqualsIgnoringCase(name, self)) return own;
  lastError = 126;  // module not found
  return nullptr;
}

namespace {

// The Linux form of a packed Setup (mksetup): an archive appended to the program's own file, followed
// by a trailer of its length (32 bits, little-endian) and the signature "ZQPAYLD1". It becomes the
// resource "ZIP"/1, in place of one the program registered itself. Read once, on the first lookup.
void RegisterAppendedPayload() {
  static std::once_flag once;
  static std::vector<unsigned char> payload;
  std::call_once(once, [] {
    constexpr char Signature[8] = {'Z', 'Q', 'P', 'A', 'Y', 'L', 'D', '1'};
    constexpr std::size_t TrailerSize = 12;
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    unsigned char trailer[TrailerSize];
    bool found = false;
    if (::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(TrailerSize) &&
        ::pread(fd, trailer, TrailerSize, info.st_size - static_cast<off_t>(TrailerSize)) ==
            static_cast<ssize_t>(TrailerSize) &&
        std::memcmp(trailer + 4, Signature, sizeof Signature) == 0) {
      const std::uint32_t length = static_cast<std::uint32_t>(trailer[0]) | static_cast<std::uint32_t>(trailer[1]) << 8 |
                                   static_cast<std::uint32_t>(trailer[2]) << 16 |
                                   static_cast<std::uint32_t>(trailer[3]) << 24;
      const off_t start = info.st_size - static_cast<off_t>(TrailerSize) - static_cast<off_t>(length);
      if (start >= 0) {
        payload.resize(length);
        std::size_t done = 0;
        while (done < length) {
          const ssize_t n = ::pread(fd, payload.data() + done, length - done, start + static_cast<off_t>(done));
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        found = done == length;
      }
    }
    ::close(fd);
    if (found) RegisterResource("ZIP", 1, payload.data(), static_cast<std::uint32_t>(payload.size()));
  });
}

}  // namespace

ResourceHandle FindResourceA(ModuleHandle module, std::uintptr_t id, const char* type) {
  // A null module means the program's own, as on Windows.
  if (module != nullptr && module != &ownModuleTag) return nullptr;
  if (type == nullptr) return nullptr;
  RegisterAppendedPayload();
  Registries& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (const auto& resource : state.resources) {
    if (resource->id == id && EqualsIgnoringCase(resource->type, type)) return resource.get();
  }
  lastError = 1813;  // resource type or name not found
  return nullptr;
}

const void* LoadResource(ModuleHandle, ResourceHandle resource) {
  if (resource == nullptr) return nullptr;
  return static_cast<const Resource*>(resource)->data;
}

std::uint32_t SizeofResource(ModuleHandle, ResourceHandle resource) {
  if (resource == nullptr) return 0;
  return static_cast<const Resource*>(resource)->size;
}

void RegisterResource(const char* type, std::uintptr_t id, const void* data, std::uint32_t size) {
  if (type == nullptr) return;
  Registries& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (auto& resource : state.resources) {
    if (resource->id == id && EqualsIgnoringCase(resource->type, type)) {
      resource->data = data;
      resource->size = size;
      return;
    }
  }
  state.resources.push_back(std::make_unique<Resource>(Resource{type, id, data, size}));
}

// --- User interface -----------------------------------------------------------------------------

int MessageBoxA(WindowHandle, const char* text, const char* caption, std::uint32_t style) {
  // Each carriage return (with or without a following line feed) is a line break on the terminal.
  std::string shown = caption != nullptr ? caption : "Error";
  shown += '\n';
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (*p == '\r') {
      shown += '\n';
      if (p[1] == '\n') ++p;
    } else {
      shown += *p;
    }
  }
  shown += '\n';
  bool yesNo = (style & MbTypeMask) == MbYesNo;
  if (yesNo) shown += "[y/N] ";
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
  if (!yesNo) return IdOk;

  // One line, read byte by byte so that nothing beyond it is taken from the input.
  std::string line;
  bool gotAny = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gotAny = true;
    if (c == '\n') break;
    line += c;
  }
  if (!gotAny) return 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.back())) line.pop_back();
  std::size_t first = 0;
  while (first < line.size() && blank(line[first])) ++first;
  line.erase(0, first);
  return EqualsIgnoringCase(line, "y") || EqualsIgnoringCase(line, "yes") ? IdYes : IdNo;
}

std::intptr_t ShellExecuteA(WindowHandle, const char* verb, const char* file, const char* parameters,
                            const char* folder, int) {
  if (verb != nullptr && verb[0] != '\0' && !EqualsIgnoringCase(verb, "open")) return ShellNoAssociation;

  std::string workFolder;
  if (folder != nullptr && folder[0] != '\0') {
    if (ToNative(folder, workFolder) != ErrorSuccess) return ErrorPathNotFound;
    workFolder = Absolute(workFolder);
    if (!IsFolder(workFolder)) return ErrorPathNotFound;
  }

  std::string target;
  if (std::uint32_t error = ToNative(file, target)) return error <= 32 ? error : ErrorFileNotFound;
  if (target[0] != '/') {
    std::string base = workFolder.empty() ? NativeCurrentFolder() : workFolder;
    if (base.empty() || base.back() != '/') base += '/';
    target = base + target;
  }

  // The result must be known before the launch: look at the file here.
  struct stat info;
  if (::stat(target.c_str(), &info) != 0) {
    std::uint32_t error = FromErrno(errno, target);
    return error <= 32 ? static_cast<std::intptr_t>(error) : ErrorFileNotFound;
  }
  std::vector<std::string> arguments;
  std::string program;
  char head[256] = {};
  ssize_t headSize = 0;
  if (S_ISREG(info.st_mode)) {
    int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ShellCodeFromErrno(errno);
    do {
      headSize = ::read(fd, head, sizeof head - 1);
    } while (headSize < 0 && errno == EINTR);
    ::close(fd);
    if (headSize < 0) headSize = 0;
  }
  std::vector<std::string> extra = SplitParameters(parameters);

  if (headSize >= 2 && head[0] == '#' && head[1] == '!') {
    // The interpreter of the first line, with its optional single argument, runs the file.
    std::string line(head + 2, static_cast<std::size_t>(headSize - 2));
    line = line.substr(0, line.find('\n'));
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !blank(line[end])) ++end;
    program = line.substr(start, end - start);
    if (program.empty()) return ShellBadFormat;
    std::string argument = line.substr(end);
    while (!argument.empty() && blank(argument.back())) argument.pop_back();
    std::size_t argStart = 0;
    while (argStart < argument.size() && blank(argument[argStart])) ++argStart;
    argument.erase(0, argStart);
    arguments.push_back(program);
    if (!argument.empty()) arguments.push_back(argument);
    arguments.push_back(target);
  } else if (headSize >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) {
    // An executable runs even without its execute bit, as an .exe does on Windows.
    if ((info.st_mode & S_IXUSR) == 0 && ::chmod(target.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0)
      return ShellCodeFromErrno(errno);
    program = target;
    arguments.push_back(target);
  } else {
    program = FindOnPath("xdg-open");
    if (program.empty()) return ShellNoAssociation;
    arguments.push_back(program);
    arguments.push_back(target);
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return SpawnDetached(program, arguments, workFolder);
}

std::uint32_t GetTickCount() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

void PumpThreadMessages(WindowHandle) {
  // No message queue exists here: there is never anything to drain.
}

std::intptr_t SendMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  WindowProcedure procedure = nullptr;
  void* context = nullptr;
  {
    Registries& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (const auto& host : state.windows) {
      if (host.get() == window) {
        procedure = host->procedure;
        context = host->context;
        break;
      }
    }
  }
  if (procedure == nullptr) {
    lastError = 1400;  // invalid window handle
    return 0;
  }
  // Called without the lock held: the procedure may create, destroy or send to windows itself.
  return procedure(window, message, wParam, lParam, context);
}

std::int16_t GetAsyncKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  Registries& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.keysDown[static_cast<std::size_t>(virtualKey)] ? INT16_MIN : std::int16_t{0};
}

Host CurrentHost() { return Host::Posix; }

void SetSimulatedKeyDown(int virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  Registries& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.keysDown[static_cast<std::size_t>(virtualKey)] = down;
}

void SetSimulatedCloseError(std::uint32_t error) {
  Registries& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.closeError = error;
}

void ShowErrorBox(const char* text) {
  std::fprintf(stderr, "Application Error: %s\n", text != nullptr ? text : "");
  std::fflush(stderr);
}

WindowHandle CreateHostWindow(WindowProcedure procedure, void* context) {
  if (procedure == nullptr) return nullptr;
  Registries& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.windows.push_back(std::make_unique<HostWindow>(HostWindow{procedure, context}));
  return state.windows.back().get();
}

void DestroyHostWindow(WindowHandle window) {
  Registries& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto& windows = state.windows;
  windows.erase(std::remove_if(windows.begin(), windows.end(), [window](const auto& host) { return host.get() == window; }),
                windows.end());
}

}  // namespace plat

// --- Command-line programs ----------------------------------------------------------------------

namespace plat {

std::string NativeToProgramPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return ToProgramPath(path);
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

bool IsTerminal(int stream) { return stream >= 0 && stream <= 2 && ::isatty(stream) == 1; }

bool Utf8ToFileName(const std::string& utf8, std::string& name) {
  name = utf8;
  return true;
}

bool FileNameToUtf8(const std::string& name, std::string& utf8) {
  utf8 = name;
  return true;
}

std::uint32_t GetFileAttributesUtf8(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool CreateDirectoryUtf8(const std::string& path) { return CreateDirectoryA(path.c_str()); }

std::uint32_t MoveFileReplacingUtf8(const std::string& from, const std::string& to) {
  std::string nativeFrom, nativeTo;
  if (std::uint32_t error = ToNative(from.c_str(), nativeFrom)) return error;
  if (std::uint32_t error = ToNative(to.c_str(), nativeTo)) return error;
  if (std::uint32_t error = CheckReplaceable(nativeTo)) return error;
  // rename replaces a link put in place meanwhile rather than writing through it.
  if (::rename(nativeFrom.c_str(), nativeTo.c_str()) != 0) return FromErrno(errno, nativeTo);
  return ErrorSuccess;
}

void UseBinaryStandardOutput() {}

namespace {

void OnInterrupt(int) {
  if (interruptFlag != nullptr) *interruptFlag = 1;
}

}  // namespace

void InstallInterruptHandler(volatile std::sig_atomic_t* flag) {
  interruptFlag = flag;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the next signal of the same kind takes its default action
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace plat
