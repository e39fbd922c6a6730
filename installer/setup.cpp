// Setup: the installer launcher's whole visible behaviour.
//
// Asks for confirmation; on Yes writes the ZIP payload that the program carries as resource "ZIP"/1
// to "Setup.dat" in the temporary folder, extracts every entry there, deletes the work file and
// starts "zqSetup.exe" by its full path in that folder, which is also its working folder, without
// waiting for it. A failure to write the work file
// (and the few other strict failures of the engine) ends the program with the standard error box
// and exit code 1.
#include <new>
#include <string>

#include "installer/unzip_all.h"
#include "platform/platform.h"

// The temporary folder as the system reports it (ending in a backslash), or "" when it fails.
std::string TempFolderPath();

namespace {

constexpr const char* ConfirmationCaption = "Dravell's Fennick Glaze Setup";
constexpr const char* ConfirmationText =
    "Setup will now install Dravell's Fennick Glaze 4.0 (Registered) to your computer. \r\r"
    "Note: If you are running a previous version of Fennick Glaze please close it before continuing.\r\r"
    "Continue Setup?";
constexpr const char* StaleInstallerName = "setup.exe";
constexpr const char* PayloadType = "ZIP";
constexpr std::uintptr_t PayloadId = 1;
constexpr const char* WorkFileName = "Setup.dat";
constexpr const char* InstallerProgram = "zqSetup.exe";
constexpr std::uint32_t TempPathBufferSize = 1024;

// The module's state, set during the one pass.
std::string TempFolder;
plat::ModuleHandle OwnModule = nullptr;
plat::FileHandle WorkFile = plat::NoFile;

// Raises the error of a strict file operation.
void Check(std::uint32_t error) {
  if (error != 0) throw plat::IoError(error);
}

void RemoveStaleInstaller() {
  try {
    const std::string path = TempFolder + StaleInstallerName;
    plat::SetFileAttributesA(path.c_str(), 0);
    plat::DeleteFileA(path.c_str());
  } catch (...) {
    // Whatever happens here is of no concern: the flow goes on.
  }
}

// Writes the payload in one block; each failure is fatal. The close runs even after a failed write.
void WriteWorkFile(const void* payload, std::uint32_t size) {
  const std::string path = TempFolder + WorkFileName;
  Check(plat::FileCreate(path.c_str(), WorkFile));
  std::uint32_t moved = 0;
  std::uint32_t error = plat::FileWrite(WorkFile, payload, size, moved);
  if (error == 0 && moved != size) error = plat::ErrorDiskFull;
  const std::uint32_t closeError = plat::FileClose(WorkFile);
  Check(error);
  Check(closeError);
}

int RunSetup() {
  if (plat::MessageBoxA(nullptr, ConfirmationText, ConfirmationCaption, plat::MbYesNo | plat::MbIconQuestion) !=
      plat::IdYes)
    return 0;

  const std::string ownPath = plat::ModuleFileName();
  const std::size_t cut = ownPath.find_last_of("\\:");
  const std::string ownName = cut == std::string::npos ? ownPath : ownPath.substr(cut + 1);
  OwnModule = plat::GetModuleHandleA(ownName.c_str());

  TempFolder = TempFolderPath();
  RemoveStaleInstaller();

  plat::ResourceHandle resource = plat::FindResourceA(OwnModule, PayloadId, PayloadType);
  const void* payload = plat::LoadResource(OwnModule, resource);
  std::uint32_t size = plat::SizeofResource(OwnModule, resource);
  if (payload == nullptr) size = 0;  // a missing payload gives an empty work file: nothing to extract
  WriteWorkFile(payload, size);

  const std::string workPath = TempFolder + WorkFileName;
  ExtractAllToFolder(workPath, TempFolder);
  plat::DeleteFileA(workPath.c_str());
  // By its full path: a bare name would let the system look for the program elsewhere too.
  const std::string installerPath = TempFolder + InstallerProgram;
  plat::ShellExecuteA(nullptr, nullptr, installerPath.c_str(), nullptr, TempFolder.c_str(), plat::SwShowNormal);
  return 0;
}

}  // namespace

std::string TempFolderPath() {
  char buffer[TempPathBufferSize];
  const std::uint32_t length = plat::GetTempPathA(TempPathBufferSize, buffer);
  // A path that does not fit (Windows then reports the size it needs) counts as a failure.
  if (length == 0 || length >= TempPathBufferSize) return std::string();
  return std::string(buffer, length);
}

int main() {
  // Before anything else loads a library (the message box does): from the system folder only.
  plat::RestrictLibrarySearch();
  try {
    return RunSetup();
  } catch (const std::bad_alloc&) {
    plat::ShowErrorBox("Out of memory");
  } catch (const std::exception& error) {
    plat::ShowErrorBox(error.what());
  }
  return 1;
}
