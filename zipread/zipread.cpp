// Archive recognition and the central-directory listing.
//
// Design notes:
// - Recognition looks at the first 10 bytes only: a local header signature there, or a DOS
//   executable header whose declared image is followed by a local header (a self-extractor).
// - The listing finds the end record by scanning backwards through windows of at most 4096 bytes
//   that overlap by the record's 22 fixed bytes, so a record on a window border is still found.
// - The central directory plus the end record's 4-byte signature is read into one buffer. Below
//   64000 bytes that is the whole directory (SmallMode, the archive is closed at once); otherwise
//   the buffer holds 64000 bytes and is refilled from the still open archive (LargeMode).
// - In LargeMode the allocation carries a trailer behind the 64000 directory bytes: the open
//   file's handle and the count of bytes in the buffer that were actually delivered by the
//   archive. Both are read and written with std::memcpy (the trailer is not aligned for them).
// - Every header field is read byte by byte, little-endian (zipformat/zip_format.h), and only from
//   delivered bytes.
#include "zipread/zipread.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "zipread/open_file.h"

namespace {

// --- Format constants ---------------------------------------------------------------------------

// DOS executable header: "MZ", bytes in the last 512-byte page, count of pages.
constexpr std::uint32_t DosLastPageBytes = 2;
constexpr std::uint32_t DosPageCount = 4;
constexpr std::int32_t DosPageSize = 512;

// Recognition reads this many bytes from the start of the file, and from the image's end.
constexpr std::uint32_t ProbeLength = 10;

// The backward search reads windows of at most this many bytes.
constexpr std::uint32_t SearchWindowLength = 4096;

// Names are at most 259 bytes plus the terminating zero.
constexpr std::size_t NameCapacity = sizeof(ZipListing{}.Name);
constexpr std::size_t PathCapacity = 260;

// LargeMode allocation: 64000 directory bytes, the open file, the count of delivered bytes.
constexpr std::size_t TrailerFileOffset = LargeModeBufferLength;
constexpr std::size_t TrailerValidOffset = TrailerFileOffset + sizeof(plat::FileHandle);
constexpr std::size_t LargeModeAllocation = TrailerValidOffset + sizeof(std::uint32_t);

// --- The LargeMode trailer ----------------------------------------------------------------------

bool IsLargeMode(const ZipListing& listing) { return listing.BufferLength == LargeModeBufferLength; }

plat::FileHandle TrailerFile(const ZipListing& listing) {
  plat::FileHandle file;
  std::memcpy(&file, listing.Buffer + TrailerFileOffset, sizeof file);
  return file;
}

void SetTrailerFile(ZipListing& listing, plat::FileHandle file) {
  std::memcpy(listing.Buffer + TrailerFileOffset, &file, sizeof file);
}

std::uint32_t TrailerValid(const ZipListing& listing) {
  std::uint32_t valid;
  std::memcpy(&valid, listing.Buffer + TrailerValidOffset, sizeof valid);
  return valid;
}

void SetTrailerValid(ZipListing& listing, std::uint32_t valid) {
  std::memcpy(listing.Buffer + TrailerValidOffset, &valid, sizeof valid);
}

// The count of directory bytes in the buffer that the archive delivered. In SmallMode that is
// BufferLength (shrunk at open when the read came up short); in LargeMode the trailer keeps it.
std::uint32_t ValidLength(const ZipListing& listing) {
  return IsLargeMode(listing) ? TrailerValid(listing) : listing.BufferLength;
}

bool IsSignature(const std::uint8_t* p, std::uint32_t signature) { return LoadLe32(p) == signature; }

// Looks for a local header where the DOS program image declared by header ends, or one byte
// later. header holds at least 6 bytes of the file's start; file is open.
bool ProbeSelfExtractor(const std::uint8_t* header, plat::FileHandle file) {
  const std::int32_t pages = LoadLe16(header + DosPageCount);
  const std::int32_t lastPageBytes = LoadLe16(header + DosLastPageBytes);
  // Pages of 512 bytes, the last one holding lastPageBytes (0 = a full page); no page with bytes
  // in the last one makes the length negative, which is refused below.
  const std::int32_t imageLength =
      lastPageBytes == 0 ? pages * DosPageSize : (pages - 1) * DosPageSize + lastPageBytes;
  if (imageLength <= 0) return false;
  if (plat::FileSeek(file, static_cast<std::uint32_t>(imageLength)) != plat::ErrorSuccess) return false;
  std::uint8_t bytes[ProbeLength];
  std::uint32_t moved = 0;
  if (plat::FileRead(file, bytes, ProbeLength, moved) != plat::ErrorSuccess || moved < 4) return false;
  if (IsSignature(bytes, LocalHeaderSignature)) return true;
  return moved >= 5 && IsSignature(bytes + 1, LocalHeaderSignature);
}

// Takes the entry at Cursor into the record's entry fields. Returns 0 with an entry, 1 at the end
// of the directory or at an entry that is incomplete or damaged, or when a refill fails.
int ParseCentralEntry(ZipListing& listing) {
  std::uint32_t valid = ValidLength(listing);
  std::uint32_t remaining = valid - listing.Cursor;

  // LargeMode: when the entry at the cursor is not wholly in the buffer, move what remains to the
  // front and fill the buffer again behind it from the archive.
  //
  // A refill may come up short when the archive ends first (a well-formed directory meets the end
  // record before that; a damaged one may not). Only the bytes the archive delivered count: the
  // trailer's valid length becomes the bytes moved plus the bytes read, and nothing behind it is
  // ever parsed; the buffer's tail keeps stale bytes that are never looked at. A refill that
  // delivers nothing new leaves the entry incomplete, which ends the listing below.
  if (IsLargeMode(listing) &&
      (remaining < CentralHeaderLength || remaining < CentralHeaderTotalLength(listing.Buffer + listing.Cursor))) {
    std::memmove(listing.Buffer, listing.Buffer + listing.Cursor, remaining);
    const std::uint32_t wanted = LargeModeBufferLength - remaining;
    std::uint32_t moved = 0;
    const std::uint32_t error = plat::FileRead(TrailerFile(listing), listing.Buffer + remaining, wanted, moved);
    if (error != plat::ErrorSuccess || moved > wanted) {
      // The moved bytes are still the only valid ones; the listing is closed by the caller.
      SetTrailerValid(listing, remaining);
      listing.Cursor = 0;
      return ListingEnd;
    }
    valid = remaining + moved;
    SetTrailerValid(listing, valid);
    listing.Cursor = 0;
    remaining = valid;
  }

  const std::uint8_t* header = listing.Buffer + listing.Cursor;
  if (remaining >= 4 && IsSignature(header, EndOfCentralDirectorySignature)) return ListingEnd;
  if (remaining < CentralHeaderLength) return ListingEnd;
  const std::uint32_t length = CentralHeaderTotalLength(header);
  if (remaining < length) return ListingEnd;
  if (!IsSignature(header, CentralHeaderSignature)) return ListingEnd;

  listing.UncompressedSize = LoadLe32(header + CentralUncompressedSize);
  listing.CompressedSize = LoadLe32(header + CentralCompressedSize);
  listing.DosDateTime = LoadLe32(header + CentralDosDateTime);
  listing.Crc = LoadLe32(header + CentralCrc);
  listing.Flags = LoadLe16(header + CentralFlags);
  listing.HeaderOffset = LoadLe32(header + CentralHeaderOffset);
  listing.Method = LoadLe16(header + CentralMethod);
  listing.Attributes = header[CentralMadeByHost] == HostMsDos ? header[CentralExternalAttributes] : 0;

  // The name ends at its first zero byte and is cut to what the record holds.
  const std::uint8_t* name = header + CentralHeaderLength;
  const std::size_t nameLength = LoadLe16(header + CentralNameLength);
  std::size_t kept = 0;
  while (kept < nameLength && kept < NameCapacity - 1 && name[kept] != 0) {
    listing.Name[kept] = name[kept] == '/' ? '\\' : static_cast<char>(name[kept]);
    ++kept;
  }
  listing.Name[kept] = '\0';

  // length <= remaining <= 64000, so the cursor stays within 16 bits.
  listing.Cursor = static_cast<std::uint16_t>(listing.Cursor + length);
  return ListingEntry;
}

// Runs ParseCentralEntry and closes the listing on anything but an entry.
int TakeEntry(ZipListing& listing) {
  const int result = ParseCentralEntry(listing);
  if (result != ListingEntry) CloseZipListing(listing);
  return result;
}

}  // namespace

bool LooksLikeZip(const char* path) {
  if (std::strchr(path, '.') == nullptr) return false;

  // A path that does not fit the 260-byte copy is refused.
  const std::size_t length = std::strlen(path);
  if (length >= PathCapacity) return false;
  char copy[PathCapacity];
  std::memcpy(copy, path, length + 1);
  if (length > 0 && copy[length - 1] == '\\') copy[length - 1] = '\0';

  // A folder: not an archive, and the folder stays the current one.
  if (plat::SetCurrentDirectoryA(copy)) return false;

  OpenFile file;
  if (plat::FileOpenRead(copy, file.Handle()) != plat::ErrorSuccess) return false;
  std::uint8_t header[ProbeLength];
  std::uint32_t moved = 0;
  if (plat::FileRead(file.Handle(), header, ProbeLength, moved) != plat::ErrorSuccess) return false;
  if (moved == ProbeLength && IsSignature(header, LocalHeaderSignature)) return true;
  if (moved >= 6 && header[0] == 'M' && header[1] == 'Z') return ProbeSelfExtractor(header, file.Handle());
  return false;
}

int OpenZipListing(const char* path, ZipListing& listing) {
  OpenFile file;
  if (plat::FileOpenRead(path, file.Handle()) != plat::ErrorSuccess) return ListingFailed;

  std::uint64_t size = 0;
  const std::uint32_t sizeError = plat::FileSize(file.Handle(), size);
  if (sizeError != plat::ErrorSuccess) throw plat::IoError(sizeError);
  // Positions in the format are 32-bit: a file that they cannot address is not an archive here.
  if (size == 0 || size > 0xFFFFFFFFu) return ListingFailed;
  const std::uint32_t fileSize = static_cast<std::uint32_t>(size);

  // Backward search for the end record, window by window.
  const std::uint32_t windowLength = fileSize > SearchWindowLength ? SearchWindowLength : fileSize;
  std::uint32_t windowStart = fileSize - windowLength;
  std::uint32_t endRecord = 0;
  std::uint32_t directoryOffset = 0;
  {
    std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[windowLength]);
    for (;;) {
      std::uint32_t moved = 0;
      if (plat::FileSeek(file.Handle(), windowStart) != plat::ErrorSuccess ||
          plat::FileRead(file.Handle(), window.get(), windowLength, moved) != plat::ErrorSuccess ||
          moved < windowLength)
        return ListingFailed;
      // The record's 22 fixed bytes must lie inside the window.
      bool found = false;
      if (windowLength >= EndOfCentralDirectoryLength) {
        for (std::uint32_t i = windowLength - EndOfCentralDirectoryLength + 1; i-- > 0;) {
          if (IsSignature(window.get() + i, EndOfCentralDirectorySignature)) {
            endRecord = windowStart + i;
            directoryOffset = LoadLe32(window.get() + i + EndDirectoryOffsetField);
            listing.DeclaredEntries = LoadLe16(window.get() + i + EndTotalEntriesField);
            found = true;
            break;
          }
        }
      }
      if (found) break;
      if (windowStart == 0) return ListingFailed;
      // Windows overlap by the record's fixed length.
      const std::uint32_t step = windowLength - EndOfCentralDirectoryLength;
      windowStart = windowStart > step ? windowStart - step : 0;
    }
  }
  listing.Cursor = 0;

  if (endRecord < CentralHeaderLength) return ListingNoRoom;

  // The directory followed by the end record's signature. A directory offset behind the end
  // record cannot be a directory: an archive without entries.
  if (directoryOffset > endRecord) return ListingEnd;
  const std::uint32_t directoryLength = endRecord - directoryOffset + 4;
  const bool largeMode = directoryLength >= LargeModeBufferLength;
  const std::uint16_t bufferLength =
      largeMode ? LargeModeBufferLength : static_cast<std::uint16_t>(directoryLength);

  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[largeMode ? LargeModeAllocation : bufferLength]);
  std::uint32_t moved = 0;
  if (plat::FileSeek(file.Handle(), directoryOffset) != plat::ErrorSuccess ||
      plat::FileRead(file.Handle(), buffer.get(), bufferLength, moved) != plat::ErrorSuccess)
    return ListingFailed;

  // The file holds these bytes unless it shrank since its size was taken; only the delivered
  // ones are ever parsed.
  listing.Buffer = buffer.release();
  if (largeMode) {
    listing.BufferLength = LargeModeBufferLength;
    SetTrailerFile(listing, file.Release());
    SetTrailerValid(listing, moved);
  } else {
    listing.BufferLength = static_cast<std::uint16_t>(moved < bufferLength ? moved : bufferLength);
  }
  return TakeEntry(listing);
}

int NextZipEntry(ZipListing& listing) {
  if (listing.Buffer == nullptr) return ListingNoRoom;
  return TakeEntry(listing);
}

void CloseZipListing(ZipListing& listing) {
  if (listing.Buffer == nullptr) return;
  if (IsLargeMode(listing)) {
    plat::FileHandle file = TrailerFile(listing);
    plat::FileClose(file);
  }
  delete[] listing.Buffer;
  listing.Buffer = nullptr;
}
