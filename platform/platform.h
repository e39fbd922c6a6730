// The platform seam: every operating-system call of the program goes through here.
//
// The operations carry Windows semantics (ANSI paths with backslash separators, Windows error
// codes, file times in 100 ns units since 1601, attributes, message boxes, the shell launch).
// Two implementations exist: platform_win32.cpp makes the real calls; platform_posix.cpp gives
// Linux the Windows behaviour that the rest of the code relies on (drive "Z:" stands for "/",
// the temporary folder is the user's own as %TEMP% is: TMPDIR when it is private, otherwise a
// private folder inside it, the message box asks on the terminal). Nothing outside this
// folder knows which one it runs on.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace plat {

// --- Windows constants the program uses ------------------------------------------------------

inline constexpr std::uint32_t ErrorSuccess = 0;
inline constexpr std::uint32_t ErrorFileNotFound = 2;
inline constexpr std::uint32_t ErrorPathNotFound = 3;
inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorDiskFull = 112;
inline constexpr std::uint32_t ErrorAlreadyExists = 183;

inline constexpr std::uint32_t InvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t FileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t FileAttributeDirectory = 0x10;

inline constexpr std::uint32_t MbYesNo = 0x04;
inline constexpr std::uint32_t MbIconQuestion = 0x20;
inline constexpr std::uint32_t MbIconStop = 0x10;
inline constexpr std::uint32_t MbTaskModal = 0x2000;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

inline constexpr int SwShowNormal = 1;
inline constexpr std::uint32_t WmCommand = 0x0111;

// --- Handles ----------------------------------------------------------------------------------

using ModuleHandle = void*;
using ResourceHandle = void*;
using WindowHandle = void*;

// An open file. NoFile is "none".
using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

// --- Byte-wise file access with a result code per call -----------------------------------------
// Every call returns the system's error code, 0 for success.

// File positions are 64-bit: a file may pass 4 GiB (ziptool reads archives with ZIP64 records).
//
// Opens an existing file for reading only, letting other openers read and write it meanwhile.
std::uint32_t FileOpenRead(const char* path, FileHandle& file);
// FileOpenRead, then FileReadAt(position, buffer, count) on the opened file, whose result goes to
// moved and readError. Returns the open's result: on an error nothing is open and nothing is read.
// (One system call less than the two on POSIX systems, where the read finds out about a folder.)
std::uint32_t FileOpenReadAt(const char* path, FileHandle& file, std::uint64_t position, void* buffer,
                             std::uint32_t count, std::uint32_t& moved, std::uint32_t& readError);
// Creates a file for reading and writing, replacing an existing one.
std::uint32_t FileCreate(const char* path, FileHandle& file);
std::uint32_t FileSeek(FileHandle file, std::uint64_t position);
// Reads up to count bytes; moved receives how many arrived (0 at the end of the file).
std::uint32_t FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& moved);
// Reads up to count bytes from position, as FileRead would after FileSeek, in one call; the file
// position afterwards is unspecified, so a FileRead that follows needs a FileSeek first.
std::uint32_t FileReadAt(FileHandle file, std::uint64_t position, void* buffer, std::uint32_t count,
                         std::uint32_t& moved);
std::uint32_t FileWrite(FileHandle file, const void* data, std::uint32_t count, std::uint32_t& moved);
std::uint32_t FileSize(FileHandle file, std::uint64_t& size);
// Closes the file and sets the handle to NoFile; closing NoFile does nothing.
std::uint32_t FileClose(FileHandle& file);
// Deletes a closed file by its name.
std::uint32_t FileErase(const char* path);

// --- Folders, attributes, times -----------------------------------------------------------------

bool SetCurrentDirectoryA(const char* path);
bool CreateDirectoryA(const char* path);  // default security
std::uint32_t GetLastError();
std::uint32_t GetFileAttributesA(const char* path);
bool SetFileAttributesA(const char* path, std::uint32_t attributes);
bool DeleteFileA(const char* path);
// Writes the temporary folder (ending in a backslash) and returns its length, 0 on failure;
// a folder that does not fit returns the size needed, as Windows does. The folder is the user's
// alone, as %TEMP% is on Windows: no other user can put anything in it. On POSIX systems that is
// TMPDIR (or /tmp) when it is private already, otherwise a folder of mode 0700 made inside it.
// Creating a file (FileCreate) never writes through a symbolic link or into anything but a
// regular file.
std::uint32_t GetTempPathA(std::uint32_t bufferLength, char* buffer);
// The executable's own full path.
std::string ModuleFileName();
// The current folder, ending in a backslash.
std::string CurrentDirectory();
bool RemoveDirectoryA(const char* path);
// Names of the entries of a folder (without "." and ".."), for tests and tools.
std::vector<std::string> ListFolder(const char* path);
// Built on the calls above, the same on every system (platform_common.cpp):
// Whether path names a folder.
bool FolderExists(const std::string& path);
// Creates a folder (path ending in a backslash) and its missing parents, outermost first; a bare
// drive is never created, and a failure is left to show when the folder is used.
void ForceFolder(const std::string& path);

struct SystemTime {
  std::uint16_t Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
};
// 100 ns intervals since 1601-01-01.
using FileTime = std::uint64_t;
bool SystemTimeToFileTime(const SystemTime& time, FileTime& fileTime);
bool LocalFileTimeToFileTime(FileTime local, FileTime& universal);
// Sets the last-write time of an open file; creation and last-access times stay.
bool SetFileTime(FileHandle file, FileTime lastWrite);
// The last-write time of a file by path (used by tests and tools).
bool GetFileLastWriteTime(const char* path, FileTime& lastWrite);

// --- Module and resources -----------------------------------------------------------------------

// Makes the system take libraries that the program loads (itself or through the system's own
// libraries) from the system folder only, not from the program's folder or the current folder,
// where someone may have put a library of the same name. Setup calls it first thing. On Windows:
// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) where the system has it (looked up at run
// time, so that a system without it still starts the program), else SetDllDirectoryA(""), which at
// least takes the current folder out of the search. Nothing to do on POSIX systems, whose loader
// never looks in those folders unless told to.
void RestrictLibrarySearch();

ModuleHandle GetModuleHandleA(const char* moduleName);
ResourceHandle FindResourceA(ModuleHandle module, std::uintptr_t id, const char* type);
const void* LoadResource(ModuleHandle module, ResourceHandle resource);
std::uint32_t SizeofResource(ModuleHandle module, ResourceHandle resource);

// --- User interface -----------------------------------------------------------------------------

int MessageBoxA(WindowHandle owner, const char* text, const char* caption, std::uint32_t style);
// Starts a file with its default action in the given working folder, not waited for. Returns a
// value above 32 on success, a Windows error code of 32 or less on failure.
std::intptr_t ShellExecuteA(WindowHandle owner, const char* verb, const char* file, const char* parameters,
                            const char* folder, int show);
std::uint32_t GetTickCount();

// Drains the calling thread's message queue. Each message is first offered to the dialog-message
// handling of dialog (when not 0), otherwise translated and dispatched.
void PumpThreadMessages(WindowHandle dialog);
std::intptr_t SendMessageA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
std::int16_t GetAsyncKeyState(int virtualKey);

// The standard error box for an unhandled error: caption "Application Error", the text, a stop icon.
void ShowErrorBox(const char* text);

// --- Host windows for the engine's notifications ------------------------------------------------
// A host window is a handle with a procedure; SendMessageA calls it synchronously. On Windows it is
// a message-only window; on Linux a registered callback.

using WindowProcedure = std::intptr_t (*)(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam, void* context);
WindowHandle CreateHostWindow(WindowProcedure procedure, void* context);
void DestroyHostWindow(WindowHandle window);

// --- Which system answers ----------------------------------------------------------------------

// The system behind the seam: the POSIX backend, or the Windows backend on Windows itself or on
// Wine (which runs Windows programs on other systems and differs from Windows in a few calls).
// For tests whose expectations hold only on one of them; the program's behaviour never asks.
enum class Host { Posix, Windows, Wine };
Host CurrentHost();

// Linux only: the state GetAsyncKeyState reports for a key, for tests. Windows ignores it.
void SetSimulatedKeyDown(int virtualKey, bool down);

// Linux only, for tests: the next FileClose of a file open for writing closes it and then reports
// error, once (0: none pending), as a write error that shows only at the close would. Windows
// ignores it.
void SetSimulatedCloseError(std::uint32_t error);

// Linux only: makes data the resource (type, id) of the program, as the resource compiler does on
// Windows; the Linux build of Setup registers its payload this way. Windows ignores it.
// An archive that mksetup appended to the program's file (with its trailer: the length, 32 bits
// little-endian, then "ZQPAYLD1") is found by FindResourceA as "ZIP"/1, ahead of a registered one.
void RegisterResource(const char* type, std::uintptr_t id, const void* data, std::uint32_t size);

// --- Run-time errors ----------------------------------------------------------------------------

// An input/output error raised by a strict file operation; code is the system's error number.
// The text is held in the object itself: copying the exception never allocates, and the program
// needs none of the library's string-carrying exception classes.
class IoError : public std::exception {
 public:
  explicit IoError(std::uint32_t code);
  std::uint32_t Code() const { return code_; }
  const char* what() const noexcept override { return text_; }

 private:
  std::uint32_t code_;
  char text_[32];  // the longest text is "I/O error 4294967295"
};

// The text the standard error box shows for an error code: "File access denied", "Disk full",
// or "I/O error %d".
std::string IoErrorText(std::uint32_t code);

}  // namespace plat

// --- Command-line programs ----------------------------------------------------------------------

namespace plat {

// A path as the user types it on this system, in the program's form: on Linux "/home/me/a.zip" is
// "Z:\home\me\a.zip" and a relative path stays relative with "\" separators; on Windows only "/"
// becomes "\".
std::string NativeToProgramPath(const std::string& path);
// Whether standard stream 0, 1 or 2 is a terminal (a console on Windows).
bool IsTerminal(int stream);
// A file name given in UTF-8 in this system's form for file names: the same bytes on Linux, where
// names are UTF-8; on Windows the ANSI code page's bytes. False when the name cannot be written
// there (a character the code page lacks, or no valid UTF-8).
bool Utf8ToFileName(const std::string& utf8, std::string& name);
// The UTF-8 form of a file name in this system's form: the same bytes on Linux; on Windows the
// name is taken in the ANSI code page. False when the name is no valid text there.
bool FileNameToUtf8(const std::string& name, std::string& utf8);

// Files and folders named by UTF-8 paths (in the program's form: backslash separators, and drive
// "Z:" for "/" on Linux), for ziptool, which must create every name an archive holds. On Windows
// they go through the wide (UTF-16) calls, so that a name the ANSI code page lacks (Greek, CJK, ...)
// can be made; on Linux, where names are bytes, they are the calls above. Setup keeps to the ANSI
// calls. A path that is no valid UTF-8 fails with ERROR_INVALID_NAME (123).
std::uint32_t GetFileAttributesUtf8(const std::string& path);  // InvalidFileAttributes on failure
bool CreateDirectoryUtf8(const std::string& path);             // GetLastError() tells why not
// Gives a closed file a new name, which may lie in another folder of the same volume, replacing a
// file of that name; the file keeps its contents, times and attributes. Like FileCreate, it never
// replaces a read-only file or anything but a regular file. Returns the system's error code, 0 for
// success.
std::uint32_t MoveFileReplacingUtf8(const std::string& from, const std::string& to);
// FolderExists and ForceFolder through the UTF-8 calls (platform_utf8.cpp).
bool FolderExistsUtf8(const std::string& path);
void ForceFolderUtf8(const std::string& path);
// Makes the standard output stream pass bytes through unchanged (Windows would turn "\n" into
// "\r\n"), for contents written to it.
void UseBinaryStandardOutput();
// Makes the first Ctrl-C (Ctrl-Break on Windows, SIGTERM on Linux) set *flag to 1 instead of
// ending the program; the handler does nothing else, the program polls the flag. A second one ends
// the program as usual.
void InstallInterruptHandler(volatile std::sig_atomic_t* flag);

}  // namespace plat
