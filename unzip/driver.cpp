// ExtractZipEntry: one entry from its local header to a verified, time-stamped output.
//
// The driver reads the local header, refuses what it cannot decode, creates the output file
// (walking and making the missing folders of its path when the first creation fails), runs the
// method's decoder (from the method table, methods.h) over the engine state, reads a data
// descriptor where the header defers the CRC, and gives its verdict: a failed or mismatching entry
// leaves no file behind.
//
// An archive of many small entries costs mostly system calls, so the archive is opened and the
// local header read in one seam call, which also reads up to four input buffers of the data behind
// it; the decoders' refills take those first (as the same reads would have given them: whole
// buffers, or what is left before the end of the file) and only then read from the archive.
#include <cstdint>
#include <cstring>

#include "unzip/driver.h"
#include "unzip/engine_state.h"
#include "unzip/methods.h"
#include "unzip/output.h"
#include "unzip/unzip.h"
#include "zipformat/zip_format.h"

namespace {

// The fields of the local header the driver uses.
struct LocalHeader {
  std::uint16_t Method;
  std::uint32_t DosDateTime;
  std::uint32_t ExpectedCrc;
  std::uint64_t DataStart;
};

void ForgetReadAhead() {
  Engine.ReadAhead = nullptr;
  Engine.ReadAheadCount = 0;
  Engine.SeekBeforeRead = false;
}

// Ends a call that carries a status: the window released, the archive closed, Busy cleared.
std::int32_t Finish(std::int32_t status) {
  ForgetReadAhead();
  Engine.WideEntry = false;  // between calls the engine is on Setup's path
  plat::FileClose(Engine.ArchiveFile);
  delete[] Engine.Window;
  Engine.Window = nullptr;
  Engine.Busy = false;
  return status;
}

// A stored entry whose sizes are deferred to a data descriptor carries no length in its local
// header. Its data ends where a descriptor follows ("PK\7\8", CRC, then both sizes) whose two size
// fields equal the number of bytes from the data start to it; the CRC check still judges the entry.
// Scans forward from the data start through the window (which the stored copy overwrites); returns
// the length, or -1 when no such descriptor is found.
std::int64_t FindStoredEntryLength(std::uint64_t dataStart) {
  constexpr std::uint32_t Overlap = DataDescriptorLength - 1;
  std::uint32_t chunkStart = 0;  // relative to dataStart, of Window[0]
  std::uint32_t held = 0;
  if (plat::FileSeek(Engine.ArchiveFile, dataStart) != 0) return -1;
  for (;;) {
    std::uint32_t moved = 0;
    if (plat::FileRead(Engine.ArchiveFile, Engine.Window + held, WindowSize - held, moved) != 0 || moved == 0)
      return -1;
    held += moved;
    for (std::uint32_t i = 0; i + DataDescriptorLength <= held; ++i) {
      const std::uint8_t* p = Engine.Window + i;
      if (LoadLe32(p) == DataDescriptorSignature && LoadLe32(p + DataDescriptorCompressedSize) == chunkStart + i &&
          LoadLe32(p + DataDescriptorUncompressedSize) == chunkStart + i)
        return chunkStart + i;
    }
    if (held < DataDescriptorLength) continue;
    // Keep the last bytes: a descriptor may straddle two chunks.
    std::memmove(Engine.Window, Engine.Window + held - Overlap, Overlap);
    chunkStart += held - Overlap;
    held = Overlap;
  }
}

// The central directory's facts for the running call of ExtractZipEntryWithFacts; none otherwise.
const CentralEntryFacts* GivenFacts = nullptr;

std::uint16_t ReadBits16() { return static_cast<std::uint16_t>(ReadBits(16)); }

// Walks the folders of path (cut in place), entering each and making the missing ones. Pieces are
// relative to the current folder the previous step left; the walk stops at the file-name piece, and
// an empty piece (a leading or doubled backslash) ends it, since it can be neither entered nor made.
void FolderWalk(char* path) {
  char* lastBackslash = std::strrchr(path, '\\');
  if (lastBackslash == nullptr) return;
  const char* stopMark = lastBackslash + 1;
  char* piece = SplitPathPiece(path, '\\');
  if (piece != nullptr && piece[0] != '\0' && piece[1] == ':') {
    char root[4] = "c:\\";
    root[0] = piece[0];
    TryChangeFolder(root);
    piece = SplitPathPiece(nullptr, '\\');
  }
  while (piece != nullptr && piece != stopMark) {
    std::uint32_t r = TryChangeFolder(piece);
    if (r != 0) {
      r = TryMakeFolder(piece);
      if (r == 0) r = TryChangeFolder(piece);
    }
    if (r != 0) break;
    piece = SplitPathPiece(nullptr, '\\');
  }
}

// Creates the output file (or, for a folder entry, only its folders). Returns StatusOk with
// *folderEntry set for a folder, StatusOk with OutputFile open, or StatusWriteFailed.
std::int32_t PrepareOutputFile(const char* outputPath, std::uint16_t attributes, bool* folderEntry) {
  *folderEntry = false;
  const std::size_t length = std::strlen(outputPath);
  char path[OutputPathCapacity];  // the path as given (plus a backslash for a folder)
  if (length >= sizeof path) return StatusWriteFailed;
  std::memcpy(path, outputPath, length + 1);
  if ((attributes & plat::FileAttributeDirectory) != 0 && length > 0 && path[length - 1] != '\\') {
    if (length + 1 >= sizeof path) return StatusWriteFailed;
    path[length] = '\\';
    path[length + 1] = '\0';
  }
  std::uint32_t r = plat::FileCreate(path, Engine.OutputFile);
  const std::size_t pathLength = std::strlen(path);
  const bool folder = pathLength > 0 && path[pathLength - 1] == '\\';
  if (r == plat::ErrorPathNotFound || folder) {
    char walk[OutputPathCapacity];  // the walk cuts its copy; the file is created from path
    std::memcpy(walk, path, pathLength + 1);
    FolderWalk(walk);
    if (folder) {
      plat::FileClose(Engine.OutputFile);  // nothing is open unless a platform created a file
      *folderEntry = true;
      return StatusOk;
    }
    r = plat::FileCreate(path, Engine.OutputFile);
  }
  return r == 0 ? StatusOk : StatusWriteFailed;
}

}  // namespace

char* SplitPathPiece(char* text, char separator) {
  if (text != nullptr) Engine.SplitState = text;
  char* start = Engine.SplitState;
  if (start == nullptr) return nullptr;
  char* found = std::strchr(start, separator);
  if (found != nullptr) {
    *found = '\0';
    Engine.SplitState = found + 1;
  } else {
    Engine.SplitState = nullptr;
  }
  return start;
}

void StampFileTime(plat::FileHandle file, std::uint32_t packed) {
  const DosDateTimeParts parts = SplitDosDateTime(packed);
  const plat::SystemTime time{parts.Year, parts.Month, 0, parts.Day, parts.Hour, parts.Minute, parts.Second, 0};
  plat::FileTime local = 0;
  plat::FileTime universal = 0;
  if (plat::SystemTimeToFileTime(time, local) && plat::LocalFileTimeToFileTime(local, universal))
    plat::SetFileTime(file, universal);
}

void ApplyFileAttributes(const char* path, std::uint16_t attributes) { plat::SetFileAttributesA(path, attributes); }

std::uint32_t TryChangeFolder(const char* path) {
  return plat::SetCurrentDirectoryA(path) ? plat::ErrorSuccess : plat::GetLastError();
}

std::uint32_t TryMakeFolder(const char* path) {
  return plat::CreateDirectoryA(path) ? plat::ErrorSuccess : plat::GetLastError();
}

void UseFileTarget() {
  Engine.WriteToMemory = false;
  Engine.TestOnly = false;
}

void UseMemoryTarget(std::uint8_t* target, std::int32_t capacity) {
  Engine.WriteToMemory = true;
  Engine.TestOnly = false;
  Engine.MemoryTarget = target;
  Engine.MemoryCapacity = capacity;
  Engine.MemoryWritten = 0;
}

std::int32_t MemoryTargetWritten() { return Engine.MemoryWritten; }

std::int64_t EntryBytesRead() { return Engine.BytesRead; }

void UseTestOnlyTarget() {
  Engine.WriteToMemory = false;
  Engine.TestOnly = true;
}

void UseTestOnlyTargetWithoutFile() {
  UseMemoryTarget(nullptr, 0);
  Engine.TestOnly = true;
}

bool IsEngineNotification(std::intptr_t lParam) {
  return Engine.NotifiedWord != nullptr && lParam == reinterpret_cast<std::intptr_t>(Engine.NotifiedWord);
}

namespace {

// Steps B to G of a call, once the busy guard has let it in. headerOffset is negative for none (a
// negative offset of ExtractZipEntry). outputExists is true while an output file of this call is on
// disk that a failure must erase.
std::int32_t RunExtraction(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                           std::int64_t headerOffset, plat::WindowHandle notifyWindow, std::int16_t notifyId,
                           bool& outputExists) {
  ForgetReadAhead();
  Engine.Window = new std::uint8_t[WindowSize]();
  if (archivePath == nullptr) archivePath = "";
  if (outputPath == nullptr) outputPath = "";  // the memory target needs none; a file cannot be made

  // B. The archive and the local header. One read takes the header into the input buffer and, behind
  // it, what the first refill of the data would read: the decoders' first refill takes that instead.
  std::uint8_t ahead[ReadAheadLength];
  std::uint32_t aheadCount = 0;
  std::uint32_t readError = 0;
  const std::uint32_t openError =
      headerOffset < 0 ? plat::FileOpenRead(archivePath, Engine.ArchiveFile)
                       : plat::FileOpenReadAt(archivePath, Engine.ArchiveFile, static_cast<std::uint64_t>(headerOffset),
                                              ahead, sizeof ahead, aheadCount, readError);
  if (openError != 0) {
    Engine.ArchiveFile = plat::NoFile;
    return Finish(StatusReadFailed);
  }
  if (headerOffset < 0 || readError != 0) return Finish(StatusBadData);
  std::uint8_t* header = Engine.InputBuffer;
  std::memcpy(header, ahead, aheadCount < LocalHeaderLength ? aheadCount : LocalHeaderLength);
  if (aheadCount < LocalHeaderLength || LoadLe32(header) != LocalHeaderSignature) return Finish(StatusBadData);
  Engine.EntryFlags = LoadLe16(header + LocalFlags);
  LocalHeader local{};
  local.Method = LoadLe16(header + LocalMethod);
  local.DosDateTime = LoadLe32(header + LocalDosDateTime);
  local.ExpectedCrc = LoadLe32(header + LocalCrc);
  // Setup's path takes the 32-bit size fields as signed values.
  Engine.CompressedSize = static_cast<std::int32_t>(LoadLe32(header + LocalCompressedSize));
  Engine.UncompressedSize = static_cast<std::int32_t>(LoadLe32(header + LocalUncompressedSize));
  local.DataStart = static_cast<std::uint64_t>(headerOffset) + LocalHeaderLength + LoadLe16(header + LocalNameLength) +
                    LoadLe16(header + LocalExtraLength);
  if ((Engine.EntryFlags & FlagDataDescriptor) != 0 && local.Method != MethodStored && Engine.CompressedSize == 0) {
    Engine.CompressedSize = DeferredSizeMarker;
    Engine.UncompressedSize = DeferredSizeMarker;
    local.ExpectedCrc = 0;
  }
  Engine.WideEntry = GivenFacts != nullptr;
  if (GivenFacts != nullptr) {
    // Within FactsLimit (checked before the call began): the values fit the signed counters.
    Engine.CompressedSize = static_cast<std::int64_t>(GivenFacts->CompressedSize);
    Engine.UncompressedSize = static_cast<std::int64_t>(GivenFacts->UncompressedSize);
    local.ExpectedCrc = GivenFacts->Crc;
  }

  // C. Checks.
  const DecodedMethod* method = FindDecodedMethod(local.Method);
  if (method == nullptr) return Finish(StatusUnsupported);
  if ((Engine.EntryFlags & FlagEncrypted) != 0) return Finish(StatusEncrypted);

  // A stored entry with deferred sizes: its length comes from the descriptor found after it.
  if ((Engine.EntryFlags & FlagDataDescriptor) != 0 && local.Method == MethodStored && Engine.CompressedSize == 0 &&
      GivenFacts == nullptr) {
    const std::int64_t length = FindStoredEntryLength(local.DataStart);
    if (length > 0 && length <= INT32_MAX) {
      Engine.CompressedSize = static_cast<std::int32_t>(length);
      Engine.UncompressedSize = static_cast<std::int32_t>(length);
    }
  }

  // D. Position and output.
  Engine.BytesRead = 0;
  const auto dataOffset = static_cast<std::uint32_t>(local.DataStart - static_cast<std::uint64_t>(headerOffset));
  std::uint32_t aheadData = aheadCount > dataOffset ? aheadCount - dataOffset : 0;
  // Refills take whole buffers, fewer bytes only where the file ends.
  if (aheadCount == sizeof ahead) aheadData -= aheadData % InputBufferSize;
  if (local.Method != MethodStored && aheadData > 0) {
    // The stored copy reads from the archive itself; the other decoders refill through the buffer.
    Engine.ReadAhead = ahead + dataOffset;
    Engine.ReadAheadCount = aheadData;
    Engine.SeekBeforeRead = true;
    Engine.NextReadPosition = local.DataStart + aheadData;
  } else {
    plat::FileSeek(Engine.ArchiveFile, local.DataStart);  // a failure shows at the first read
  }
  Engine.OutputFile = plat::NoFile;
  if (!Engine.WriteToMemory) {
    bool folderEntry = false;
    const std::int32_t prepared = PrepareOutputFile(outputPath, attributes, &folderEntry);
    if (prepared != StatusOk || folderEntry) return Finish(prepared);
    outputExists = true;
  }

  // E. Decoding.
  Engine.InputExhausted = false;
  Engine.NotifyWindow = notifyWindow;
  Engine.NotifyId = notifyId;
  PumpMessages();
  Engine.LastPercent = 0;
  if (notifyWindow != nullptr) NotifyHost(&Engine.LastPercent);
  StartProgressReports();
  Engine.Crc = 0xFFFFFFFFu;
  std::int32_t status = method->Decode(local.Method);

  // F. Data descriptor: signature skipped, then the CRC.
  if (status == StatusOk && (Engine.EntryFlags & FlagDataDescriptor) != 0 && GivenFacts == nullptr) {
    if (local.Method == MethodStored)
      ResetInput();  // the stored copy read past the bit input, straight from the archive
    else
      AlignToByte();
    ReadBits16();
    ReadBits16();
    const std::uint32_t low = ReadBits16();
    const std::uint32_t high = ReadBits16();
    local.ExpectedCrc = low | high << 16;
  }

  // G. Verdict.
  Engine.Crc ^= 0xFFFFFFFFu;
  plat::FileClose(Engine.ArchiveFile);
  const bool toFile = !Engine.WriteToMemory;
  if (toFile) {
    StampFileTime(Engine.OutputFile, local.DosDateTime);
    // A write error can show only at the close (a network share, a disk that filled late): the
    // output is then as damaged as after a failed write.
    if (plat::FileClose(Engine.OutputFile) != 0 && status == StatusOk) status = StatusWriteFailed;
  }
  if (status != StatusOk) {
    if (toFile) {
      const std::uint32_t error = plat::FileErase(outputPath);
      // The one failure raised instead of returned; ExtractZipEntry cleans up on the way out.
      outputExists = false;
      if (error != 0) throw plat::IoError(error);
    }
  } else if (local.ExpectedCrc != Engine.Crc) {
    status = StatusBadCrc;
    if (toFile) plat::FileErase(outputPath);
  } else {
    Engine.LastPercent = 100;
    if (notifyWindow != nullptr) NotifyHost(&Engine.LastPercent);
    if (Engine.LastPercent == static_cast<std::int16_t>(0xFFFF)) {
      status = StatusAborted;
      if (toFile) plat::FileErase(outputPath);
    } else if (toFile) {
      ApplyFileAttributes(outputPath, attributes);
    }
  }
  outputExists = false;
  return Finish(status);
}

}  // namespace

namespace {

// A call of either entry point: the busy guard, then RunExtraction.
std::int32_t ExtractAt(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                       std::int64_t headerOffset, plat::WindowHandle notifyWindow, std::int16_t notifyId) {
  // A. Busy guard. A flag that no running call owns is given up once the last message pump is
  // more than 30 s old (every way out of a call clears it, exceptions included).
  Engine.AbortRequested = false;
  if (Engine.Busy) {
    const auto since = static_cast<std::int32_t>(plat::GetTickCount() - Engine.LastPumpTick);
    const std::uint32_t distance = since < 0 ? 0u - static_cast<std::uint32_t>(since) : static_cast<std::uint32_t>(since);
    if (Engine.LastPumpTick == 0 || distance <= 30000) return StatusBusy;
    Engine.Busy = false;
  }
  Engine.Busy = true;
  bool outputExists = false;
  try {
    return RunExtraction(archivePath, outputPath, attributes, headerOffset, notifyWindow, notifyId, outputExists);
  } catch (...) {
    // A failed allocation (the window, a decoder's table), an exception from the host's
    // notification handler, or the failed erase above: whatever the call opened is closed, a
    // partial output erased, and the engine free for the next call before the exception goes on.
    plat::FileClose(Engine.ArchiveFile);
    if (outputExists && outputPath != nullptr) {
      plat::FileClose(Engine.OutputFile);
      plat::FileErase(outputPath);  // best effort: an exception is on its way already
    }
    Finish(StatusOk);
    throw;
  }
}

}  // namespace

std::int32_t ExtractZipEntry(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                             std::int32_t headerOffset, plat::WindowHandle notifyWindow, std::int16_t notifyId) {
  return ExtractAt(archivePath, outputPath, attributes, headerOffset, notifyWindow, notifyId);
}

std::int32_t ExtractZipEntryWithFacts(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                                      const CentralEntryFacts& facts, plat::WindowHandle notifyWindow,
                                      std::int16_t notifyId) {
  if (facts.HeaderOffset > FactsLimit || facts.CompressedSize > FactsLimit || facts.UncompressedSize > FactsLimit)
    return StatusBadData;
  // A nested call (from a notification handler) answers StatusBusy without looking at the facts,
  // so the running call's facts are put back whatever happens.
  struct Restore {
    const CentralEntryFacts* saved;
    ~Restore() { GivenFacts = saved; }
  } restore{GivenFacts};
  GivenFacts = &facts;
  return ExtractAt(archivePath, outputPath, attributes, static_cast<std::int64_t>(facts.HeaderOffset), notifyWindow,
                   notifyId);
}
