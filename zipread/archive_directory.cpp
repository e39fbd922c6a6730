// Locating an archive in a file and reading its central directory with the ZIP64 extensions.
//
// Design notes:
// - The end record is searched backwards through 64 KiB windows that overlap by the record's fixed
//   length, over the whole file, so an archive followed by other data is found too. A candidate
//   counts only when a central directory can be found for it; the search goes on otherwise (the
//   signature may also be data of a stored entry).
// - The directory is looked for at its recorded offset first; when no central header is there,
//   at the position its recorded size gives, counted back from the record that follows it (the
//   ZIP64 end record or the end record). That covers archives that had bytes put in front of them
//   without their offsets being moved. The same shift then applies to every recorded offset.
// - Every position is 64-bit and checked against the file size before a read.
#include "zipread/archive_directory.h"

#include <algorithm>

#include "platform/platform.h"
#include "zipread/open_file.h"

namespace {

constexpr std::uint32_t SearchWindow = 1u << 16;

bool SignatureAt(OpenFile& file, std::uint64_t position, std::uint32_t signature, std::uint64_t fileSize) {
  std::uint8_t bytes[4];
  return file.ReadExactly(position, bytes, 4, fileSize) && LoadLe32(bytes) == signature;
}

// Tries the end record at position end; fills location when a central directory is found for it.
bool ResolveEndRecord(OpenFile& file, std::uint64_t end, ArchiveLocation& location) {
  const std::uint64_t size = location.FileSize;
  std::uint8_t record[EndOfCentralDirectoryLength];
  if (!file.ReadExactly(end, record, EndOfCentralDirectoryLength, size)) return false;
  std::uint64_t entries = LoadLe16(record + EndTotalEntriesField);
  std::uint64_t directorySize = LoadLe32(record + EndDirectorySizeField);
  std::uint64_t directoryOffset = LoadLe32(record + EndDirectoryOffsetField);
  std::uint64_t following = end;  // the record right behind the directory
  bool zip64 = false;
  std::uint64_t zip64Record = 0;
  std::int64_t recordShift = 0;

  // ZIP64: a locator right before the end record names the ZIP64 end record; when that is not at
  // its recorded offset, it is looked for right before the locator (offsets not moved).
  if (end >= Zip64LocatorLength) {
    std::uint8_t locator[Zip64LocatorLength];
    if (file.ReadExactly(end - Zip64LocatorLength, locator, Zip64LocatorLength, size) &&
        LoadLe32(locator) == Zip64LocatorSignature) {
      const std::uint64_t locatorAt = end - Zip64LocatorLength;
      const std::uint64_t recorded = LoadLe64(locator + Zip64LocatorEndRecordField);
      std::uint64_t at = recorded;
      bool found = recorded <= locatorAt && locatorAt - recorded >= Zip64EndRecordLength &&
                   SignatureAt(file, recorded, Zip64EndRecordSignature, size);
      if (!found && locatorAt >= Zip64EndRecordLength) {
        at = locatorAt - Zip64EndRecordLength;
        found = SignatureAt(file, at, Zip64EndRecordSignature, size);
      }
      std::uint8_t z[Zip64EndRecordLength];
      if (found && file.ReadExactly(at, z, Zip64EndRecordLength, size)) {
        zip64 = true;
        zip64Record = at;
        recordShift = static_cast<std::int64_t>(at - recorded);  // two's complement: at < recorded gives a negative shift
        entries = LoadLe64(z + Zip64EndTotalEntriesField);
        directorySize = LoadLe64(z + Zip64EndDirectorySizeField);
        directoryOffset = LoadLe64(z + Zip64EndDirectoryOffsetField);
        following = at;
      }
    }
  }

  // Where is the directory? At its recorded offset when it ends right at the following record,
  // or where its size puts it; failing both, at the recorded offset alone.
  std::uint64_t start = 0;
  bool found = false;
  const bool recordedFits = directoryOffset <= following;
  const bool impliedFits = directorySize <= following;
  const std::uint64_t implied = impliedFits ? following - directorySize : 0;
  if (entries == 0 && directorySize == 0) {
    // An archive without entries: there is nothing to find.
    start = following;
    found = true;
  } else if (recordedFits && directoryOffset + directorySize == following &&
             SignatureAt(file, directoryOffset, CentralHeaderSignature, size)) {
    start = directoryOffset;
    found = true;
  } else if (impliedFits && SignatureAt(file, implied, CentralHeaderSignature, size)) {
    start = implied;
    found = true;
  } else if (recordedFits && SignatureAt(file, directoryOffset, CentralHeaderSignature, size)) {
    start = directoryOffset;
    found = true;
  }
  if (!found) return false;

  location.EndRecord = end;
  location.HasZip64 = zip64;
  location.Zip64EndRecord = zip64Record;
  location.DirectoryStart = start;
  location.DirectoryLength = following - start;
  location.RecordedEntries = entries;
  // The shift of the directory applies to every offset; with an empty directory, that of the ZIP64
  // end record (if any) is the only evidence.
  location.Shift = entries == 0 && directorySize == 0 ? recordShift
                                                      : static_cast<std::int64_t>(start - directoryOffset);
  const std::uint16_t commentLength = LoadLe16(record + EndCommentLengthField);
  const std::uint64_t commentStart = end + EndOfCentralDirectoryLength;
  const std::uint64_t held = size - commentStart < commentLength ? size - commentStart : commentLength;
  location.Comment.assign(static_cast<std::size_t>(held), '\0');
  if (held > 0 && !file.ReadExactly(commentStart, location.Comment.data(), static_cast<std::uint32_t>(held), size))
    location.Comment.clear();
  return true;
}

// Takes the ZIP64 extra field's values for the fields that hold the marker, in the format's order:
// uncompressed size, compressed size, local header offset (and disk number, not used).
void ApplyZip64Extra(const std::uint8_t* extra, std::size_t length, DirectoryEntry& e, bool needUncompressed,
                     bool needCompressed, bool needOffset) {
  if (!needUncompressed && !needCompressed && !needOffset) return;
  std::size_t at = 0;
  bool applied = false;
  while (length - at >= ExtraFieldHeaderLength) {
    const std::uint16_t tag = LoadLe16(extra + at + ExtraFieldIdField);
    const std::uint16_t size = LoadLe16(extra + at + ExtraFieldSizeField);
    at += ExtraFieldHeaderLength;
    if (size > length - at) break;
    if (tag == Zip64ExtraTag && !applied) {
      applied = true;
      const std::uint8_t* p = extra + at;
      std::size_t left = size;
      const auto take = [&](std::uint64_t& field) {
        if (left < Zip64ExtraValueLength) {
          e.Zip64Missing = true;
          return;
        }
        field = LoadLe64(p);
        p += Zip64ExtraValueLength;
        left -= Zip64ExtraValueLength;
        e.UsesZip64 = true;
      };
      if (needUncompressed) take(e.UncompressedSize);
      if (needCompressed) take(e.CompressedSize);
      if (needOffset) take(e.RecordedOffset);
    }
    at += size;
  }
  if (!applied) e.Zip64Missing = true;
}

}  // namespace

int LocateArchive(const char* path, ArchiveLocation& location) {
  location = ArchiveLocation{};
  OpenFile file;
  if (plat::FileOpenRead(path, file.Handle()) != plat::ErrorSuccess) return LocateCannotRead;
  std::uint64_t size = 0;
  if (plat::FileSize(file.Handle(), size) != plat::ErrorSuccess) return LocateCannotRead;
  location.FileSize = size;
  if (size < EndOfCentralDirectoryLength) return LocateNoEndRecord;

  std::vector<std::uint8_t> window(size < SearchWindow ? static_cast<std::size_t>(size) : SearchWindow);
  const auto windowLength = static_cast<std::uint32_t>(window.size());
  std::uint64_t windowStart = size - windowLength;
  bool anyRecord = false;
  for (;;) {
    if (!file.ReadExactly(windowStart, window.data(), windowLength, size)) return LocateCannotRead;
    for (std::uint32_t i = windowLength - EndOfCentralDirectoryLength + 1; i-- > 0;) {
      if (LoadLe32(window.data() + i) != EndOfCentralDirectorySignature) continue;
      anyRecord = true;
      ArchiveLocation candidate;
      candidate.FileSize = size;
      if (ResolveEndRecord(file, windowStart + i, candidate)) {
        if (candidate.DirectoryLength > MaxDirectoryLength) return LocateTooLarge;
        location = std::move(candidate);
        return LocateOk;
      }
    }
    if (windowStart == 0) break;
    // Windows overlap by the record's fixed length, so a record on a border is found.
    const std::uint32_t step = windowLength - EndOfCentralDirectoryLength;
    windowStart = windowStart > step ? windowStart - step : 0;
  }
  return anyRecord ? LocateNoDirectory : LocateNoEndRecord;
}

int ReadCentralDirectory(const char* path, const ArchiveLocation& location, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  if (location.DirectoryLength == 0) return LocateOk;
  if (location.DirectoryLength > MaxDirectoryLength) return LocateTooLarge;
  OpenFile file;
  if (plat::FileOpenRead(path, file.Handle()) != plat::ErrorSuccess) return LocateCannotRead;
  std::uint64_t size = 0;
  if (plat::FileSize(file.Handle(), size) != plat::ErrorSuccess) return LocateCannotRead;
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(location.DirectoryLength));
  const auto length = static_cast<std::uint32_t>(directory.size());
  if (!file.ReadExactly(location.DirectoryStart, directory.data(), length, size)) return LocateCannotRead;

  std::size_t at = 0;
  while (directory.size() - at >= CentralHeaderLength) {
    const std::uint8_t* h = directory.data() + at;
    if (LoadLe32(h) != CentralHeaderSignature) break;
    const std::size_t nameLength = LoadLe16(h + CentralNameLength);
    const std::size_t extraLength = LoadLe16(h + CentralExtraLength);
    const std::size_t commentLength = LoadLe16(h + CentralCommentLength);
    const std::size_t entryLength = CentralHeaderTotalLength(h);
    if (directory.size() - at < entryLength) break;

    DirectoryEntry e;
    const std::uint8_t* name = h + CentralHeaderLength;
    e.Name.assign(name, std::find(name, name + nameLength, std::uint8_t{0}));
    const std::uint8_t* extra = h + CentralHeaderLength + nameLength;
    e.Comment.assign(reinterpret_cast<const char*>(extra + extraLength), commentLength);
    e.MadeByVersion = h[CentralMadeByVersion];
    e.MadeByHost = h[CentralMadeByHost];
    e.VersionNeeded = LoadLe16(h + CentralVersionNeeded);
    e.Flags = LoadLe16(h + CentralFlags);
    e.Method = LoadLe16(h + CentralMethod);
    e.DosDateTime = LoadLe32(h + CentralDosDateTime);
    e.Crc = LoadLe32(h + CentralCrc);
    e.CompressedSize = LoadLe32(h + CentralCompressedSize);
    e.UncompressedSize = LoadLe32(h + CentralUncompressedSize);
    e.RecordedOffset = LoadLe32(h + CentralHeaderOffset);
    e.InternalAttributes = LoadLe16(h + CentralInternalAttributes);
    e.ExternalAttributes = LoadLe32(h + CentralExternalAttributes);
    ApplyZip64Extra(extra, extraLength, e, e.UncompressedSize == Zip64Marker32, e.CompressedSize == Zip64Marker32,
                    e.RecordedOffset == Zip64Marker32);

    // The local header's place in the file: the recorded offset moved by the archive's shift.
    const std::uint64_t moved = e.RecordedOffset + static_cast<std::uint64_t>(location.Shift);  // modulo 2^64
    const bool wrapped = location.Shift >= 0 ? moved < e.RecordedOffset : moved > e.RecordedOffset;
    e.OffsetInFile = !wrapped && moved < size;
    e.HeaderOffset = e.OffsetInFile ? moved : 0;
    entries.push_back(std::move(e));
    at += entryLength;
  }
  return LocateOk;
}

bool HasLocalHeaderAt(const char* path, std::uint64_t position) {
  OpenFile file;
  std::uint64_t size = 0;
  return plat::FileOpenRead(path, file.Handle()) == plat::ErrorSuccess &&
         plat::FileSize(file.Handle(), size) == plat::ErrorSuccess &&
         SignatureAt(file, position, LocalHeaderSignature, size);
}
