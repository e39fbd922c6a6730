// The seam on Windows: each operation is the system call of the same name, or the small
// sequence of calls that the program's run-time services stand for (file access, the module's
// own path, the folder listing, the message-only host window).
//
// This file and platform_win32_utf8.cpp are the only ones of the program that include <windows.h>.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Joins the two 32-bit halves into one count, the high half in the upper 32 bits: high 1 and low 5
// give 4294967301.
FileTime FromFileTime(const FILETIME& time) {
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The inverse of FromFileTime: the low 32 bits and the bits above them, so a value taken through
// both comes back unchanged.
FILETIME ToFileTime(FileTime time) {
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return out;
}

// --- Host windows ------------------------------------------------------------------------------

// What a host window carries in its GWLP_USERDATA slot.
struct HostRecord {
  // Called by HostWindowProc for every message the window gets once the record is in place.
  WindowProcedure procedure;
  // Handed back unchanged as the procedure's last argument; DestroyHostWindow deletes the record
  // but not what this points to.
  void* context;
};

// The class name that HostClassRegistered registers and CreateHostWindow creates from; the two
// must agree.
constexpr char HostWindowClass[] = "ZqHostWindow";

// Messages sent before CreateHostWindow stores the record, such as those of CreateWindowExA
// itself, and after DestroyHostWindow clears it, find an empty slot and go to DefWindowProcA.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = reinterpret_cast<HostRecord*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (record != nullptr && record->procedure != nullptr)
    return record->procedure(window, message, wParam, lParam, record->context);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Registers the host window class once per process.
bool HostClassRegistered() {
  // A function-local static, set up once even when several threads get here; a failed registration
  // is kept and never tried again.
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = HostWindowClass;
    // A class already registered in this process counts as success.
    return ::RegisterClassA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

// --- Byte-wise file access -----------------------------------------------------------------------

std::uint32_t FileOpenRead(const char* path, FileHandle& file) {
  // Other handles may read and write the file while it is open here; OPEN_EXISTING fails on a
  // missing file instead of creating one.
  HANDLE handle = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // On failure the handle is NoFile, so a FileClose that follows does nothing.
    file = NoFile;
    return ::GetLastError();
  }
  file = reinterpret_cast<FileHandle>(handle);
  return ErrorSuccess;
}

// Two results: the return value is the open's error and readError the read's. moved and readError
// are set first so that both hold defined values when the open fails.
std::uint32_t FileOpenReadAt(const char* path, FileHandle& file, std::uint64_t position, void* buffer,
                             std::uint32_t count, std::uint32_t& moved, std::uint32_t& readError) {
  moved = 0;
  readError = ErrorSuccess;
  // A failed open reads nothing and leaves file as NoFile.
  if (std::uint32_t error = FileOpenRead(path, file)) return error;
  readError = FileReadAt(file, position, buffer, count, moved);
  return ErrorSuccess;
}

std::uint32_t FileCreate(const char* path, FileHandle& file) {
  // CREATE_ALWAYS makes a new file or cuts an existing one to zero length.
  HANDLE handle = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    file = NoFile;
    return ::GetLastError();
  }
  file = reinterpret_cast<FileHandle>(handle);
  return ErrorSuccess;
}

std::uint32_t FileSeek(FileHandle file, std::uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  // A position above the signed 64-bit range turns negative in LONGLONG and is refused before the
  // system call: 2^63 casts to a negative value.
  if (to.QuadPart < 0) return ERROR_NEGATIVE_SEEK;
  return ::SetFilePointerEx(ToHandle(file), to, nullptr, FILE_BEGIN) ? ErrorSuccess : ::GetLastError();
}

// Reads at the file pointer that FileSeek or an earlier read left; at the end moved can be below
// count while the call still succeeds.
std::uint32_t FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& moved) {
  DWORD done = 0;
  BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &done, nullptr);
  moved = done;
  return ok ? ErrorSuccess : ::GetLastError();
}

std::uint32_t FileReadAt(FileHandle file, std::uint64_t position, void* buffer, std::uint32_t count,
                         std::uint32_t& moved) {
  OVERLAPPED at{};
  // The position is split into two halves: 0x100000010 gives OffsetHigh 1 and Offset 16.
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD done = 0;
  BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &done, &at);
  moved = done;
  if (ok) return ErrorSuccess;
  const DWORD error = ::GetLastError();
  return error == ERROR_HANDLE_EOF ? ErrorSuccess : error;  // a read at or past the end: nothing moved
}

// moved can be below count; the caller compares the two.
std::uint32_t FileWrite(FileHandle file, const void* data, std::uint32_t count, std::uint32_t& moved) {
  DWORD done = 0;
  BOOL ok = ::WriteFile(ToHandle(file), data, count, &done, nullptr);
  moved = done;
  return ok ? ErrorSuccess : ::GetLastError();
}

std::uint32_t FileSize(FileHandle file, std::uint64_t& size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(ToHandle(file), &value)) {
    // size is 0 on failure, so the out value is always defined.
    size = 0;
    return ::GetLastError();
  }
  size = static_cast<std::uint64_t>(value.QuadPart);
  return ErrorSuccess;
}

std::uint32_t FileClose(FileHandle& file) {
  if (file == NoFile) return ErrorSuccess;
  HANDLE handle = ToHandle(file);
  // Cleared before CloseHandle, so the caller's handle is NoFile even when closing fails, and a
  // second FileClose returns success without a system call.
  file = NoFile;
  return ::CloseHandle(handle) ? ErrorSuccess : ::GetLastError();
}

// Returns the error code itself, unlike DeleteFileA below, which answers with a bool and leaves
// the code to GetLastError.
std::uint32_t FileErase(const char* path) { return ::DeleteFileA(path) ? ErrorSuccess : ::GetLastError(); }

// --- Folders, attributes, times -----------------------------------------------------------------

bool SetCurrentDirectoryA(const char* path) { return ::SetCurrentDirectoryA(path) != 0; }

bool CreateDirectoryA(const char* path) { return ::CreateDirectoryA(path, nullptr) != 0; }

// Reports the code of the last failing call on this thread, so it must come straight after the
// wrapper that failed.
std::uint32_t GetLastError() { return ::GetLastError(); }

std::uint32_t GetFileAttributesA(const char* path) { return ::GetFileAttributesA(path); }

bool SetFileAttributesA(const char* path, std::uint32_t attributes) {
  return ::SetFileAttributesA(path, attributes) != 0;
}

bool DeleteFileA(const char* path) { return ::DeleteFileA(path) != 0; }

// Passes the system's length through: the characters written without the terminator, the size
// needed when bufferLength is too small, or 0 on failure.
std::uint32_t GetTempPathA(std::uint32_t bufferLength, char* buffer) { return ::GetTempPathA(bufferLength, buffer); }

// Starts at MAX_PATH and doubles (260, 520, 1040, …) while the name fills the whole buffer, which
// is how a cut-off name shows.
std::string ModuleFileName() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // truncated: try again with more room
  }
}

// The first call gives the size needed with the terminator; the second gives the length without
// it, so n at or above needed means the folder changed in between, and the result is empty.
std::string CurrentDirectory() {
  DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return std::string();
  std::vector<char> buffer(needed);
  DWORD n = ::GetCurrentDirectoryA(needed, buffer.data());
  if (n == 0 || n >= needed) return std::string();
  std::string path(buffer.data(), n);
  // A trailing backslash lets callers append a name directly: "C:\Work" becomes "C:\Work\", while
  // "C:\" stays as it is.
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

bool RemoveDirectoryA(const char* path) { return ::RemoveDirectoryA(path) != 0; }

std::vector<std::string> ListFolder(const char* path) {
  std::vector<std::string> names;
  std::string pattern(path != nullptr ? path : "");
  // No separator after a path that ends in a separator or a drive colon: "C:" gives "C:*", and an
  // empty path gives "*", the current folder.
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  // A folder that cannot be searched, such as a missing one, gives an empty list.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return names;
}

bool SystemTimeToFileTime(const SystemTime& time, FileTime& fileTime) {
  SYSTEMTIME in;
  in.wYear = time.Year;
  in.wMonth = time.Month;
  in.wDayOfWeek = time.DayOfWeek;
  in.wDay = time.Day;
  in.wHour = time.Hour;
  in.wMinute = time.Minute;
  in.wSecond = time.Second;
  in.wMilliseconds = time.Milliseconds;
  FILETIME out;
  // False when the system refuses the values, e.g. a month of 13; fileTime is then left untouched.
  if (!::SystemTimeToFileTime(&in, &out)) return false;
  fileTime = FromFileTime(out);
  return true;
}

bool LocalFileTimeToFileTime(FileTime local, FileTime& universal) {
  FILETIME in = ToFileTime(local);
  FILETIME out;
  if (!::LocalFileTimeToFileTime(&in, &out)) return false;
  universal = FromFileTime(out);
  return true;
}

bool SetFileTime(FileHandle file, FileTime lastWrite) {
  FILETIME time = ToFileTime(lastWrite);
  // Null creation and access times leave those two unchanged; only the last write time is set.
  return ::SetFileTime(ToHandle(file), nullptr, nullptr, &time) != 0;
}

bool GetFileLastWriteTime(const char* path, FileTime& lastWrite) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Reads the time by path without opening the file; false when the path cannot be read, such as a
  // missing file.
  if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  lastWrite = FromFileTime(data.ftLastWriteTime);
  return true;
}

// --- Module and resources -----------------------------------------------------------------------

void RestrictLibrarySearch() {
  // Windows 8 and later, and Windows 7 with update KB2533623, have SetDefaultDllDirectories.
  constexpr DWORD LoadLibrarySearchSystem32 = 0x00000800;
  using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  // The generic function pointer type in between keeps the compiler from objecting to the cast.
  const auto setDefault =
      reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void (*)()>(found));
  // On success DLL lookups are limited to System32; otherwise SetDllDirectoryA with an empty
  // string takes the current folder out of the search order.
  if (setDefault != nullptr && setDefault(LoadLibrarySearchSystem32)) return;
  ::SetDllDirectoryA("");
}

ModuleHandle GetModuleHandleA(const char* moduleName) { return ::GetModuleHandleA(moduleName); }

ResourceHandle FindResourceA(ModuleHandle module, std::uintptr_t id, const char* type) {
  // The id is cut to 16 bits: 70000 becomes 4464.
  return ::FindResourceA(static_cast<HMODULE>(module), MAKEINTRESOURCEA(static_cast<WORD>(id)), type);
}

const void* LoadResource(ModuleHandle module, ResourceHandle resource) {
  HGLOBAL loaded = ::LoadResource(static_cast<HMODULE>(module), static_cast<HRSRC>(resource));
  // Null when loading fails; otherwise a pointer into the module's loaded image.
  return loaded != nullptr ? ::LockResource(loaded) : nullptr;
}

std::uint32_t SizeofResource(ModuleHandle module, ResourceHandle resource) {
  return ::SizeofResource(static_cast<HMODULE>(module), static_cast<HRSRC>(resource));
}

void RegisterResource(const char*, std::uintptr_t, const void*, std::uint32_t) {
  // Resources are compiled into the executable here.
}

// --- User interface -----------------------------------------------------------------------------

int MessageBoxA(WindowHandle owner, const char* text, const char* caption, std::uint32_t style) {
  return ::MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

std::intptr_t ShellExecuteA(WindowHandle owner, const char* verb, const char* file, const char* parameters,
                            const char* folder, int show) {
  // The value is returned as an integer; the system call signals success with a value above 32.
  HINSTANCE result = ::ShellExecuteA(static_cast<HWND>(owner), verb, file, parameters, folder, show);
  return reinterpret_cast<std::intptr_t>(result);
}

// Wraps after about 49.7 days; the difference of two readings in unsigned arithmetic stays right
// across the wrap.
std::uint32_t GetTickCount() { return ::GetTickCount(); }

// Takes every message already queued and returns without waiting; a message that IsDialogMessageA
// handled for the dialog is not translated or dispatched again.
void PumpThreadMessages(WindowHandle dialog) {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (dialog != nullptr && ::IsDialogMessageA(static_cast<HWND>(dialog), &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

std::intptr_t SendMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return ::SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

std::int16_t GetAsyncKeyState(int virtualKey) { return ::GetAsyncKeyState(virtualKey); }

Host CurrentHost() {
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  // Host::Wine when ntdll exports wine_get_version, otherwise Host::Windows.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr ? Host::Wine : Host::Windows;
}

void SetSimulatedKeyDown(int, bool) {
  // The real keyboard answers here.
}

void SetSimulatedCloseError(std::uint32_t) {
  // The real file system answers here.
}

void ShowErrorBox(const char* text) {
  ::MessageBoxA(nullptr, text, "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

WindowHandle CreateHostWindow(WindowProcedure procedure, void* context) {
  // With no procedure or no registered class, nothing is created or allocated.
  if (procedure == nullptr || !HostClassRegistered()) return nullptr;
  // Owned by the window from here until DestroyHostWindow deletes it.
  auto* record = new HostRecord{procedure, context};
  // A message-only window (parent HWND_MESSAGE): never shown, not among the top-level windows that
  // other programs enumerate, and no broadcast reaches it; it only receives what is sent to it.
  HWND window = ::CreateWindowExA(0, HostWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) {
    // A failed creation deletes the record at once, since no window holds it.
    delete record;
    return nullptr;
  }
  ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
  return window;
}

void DestroyHostWindow(WindowHandle window) {
  if (window == nullptr) return;
  HWND handle = static_cast<HWND>(window);
  // The slot is cleared before DestroyWindow, so the messages sent while the window is destroyed
  // reach DefWindowProcA and never the procedure; the record is deleted only after that.
  auto* record = reinterpret_cast<HostRecord*>(::GetWindowLongPtrA(handle, GWLP_USERDATA));
  ::SetWindowLongPtrA(handle, GWLP_USERDATA, 0);
  ::DestroyWindow(handle);
  delete record;
}

}  // namespace plat

// --- Command-line programs ----------------------------------------------------------------------

namespace plat {

std::string NativeToProgramPath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    // Forward slashes become backslashes: "a/b/c" becomes "a\b\c".
    if (c == '/') c = '\\';
  }
  return out;
}

void UseBinaryStandardOutput() {
  // Flushed first, so bytes already buffered are written under the old mode; binary mode then
  // stops "\n" turning into "\r\n".
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool IsTerminal(int stream) {
  // Streams 0, 1 and 2 are standard input, output and error; any other number gives false.
  if (stream < 0 || stream > 2) return false;
  const DWORD which = stream == 0 ? STD_INPUT_HANDLE : stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so output redirected to a file or pipe gives
  // false.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

namespace {

volatile std::sig_atomic_t* interruptFlag = nullptr;
// Counts Ctrl+C and Ctrl+Break events; the handler thread updates it with InterlockedIncrement.
volatile LONG interruptCount = 0;

// Runs on a thread of its own that the system starts for the console event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  // Other events, such as closing the console, return FALSE so the next handler in line deals with
  // them.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (::InterlockedIncrement(&interruptCount) > 1) return FALSE;  // the second one ends the program
  // The first interrupt only raises the flag and reports it handled; the program must poll the
  // flag to stop.
  if (interruptFlag != nullptr) *interruptFlag = 1;
  return TRUE;
}

}  // namespace

void InstallInterruptHandler(volatile std::sig_atomic_t* flag) {
  // The flag must stay valid for as long as the handler is installed, since the handler thread
  // writes through it.
  interruptFlag = flag;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace plat
