// Fuzzes archive recognition and the whole central-directory listing: each input is written to a
// file in the temporary folder, then LooksLikeZip runs on it (and must agree with the file's first
// bytes) and every entry is listed, by Setup's listing and by the locating reader (ziptool's).
//
// Inputs of 64000 bytes or more reach the refilling mode; run with -max_len above that (the
// corpus seeds raise it already when one of them is that long).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_input.h"
#include "zipread/archive_directory.h"
#include "zipread/zipread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzinput::InputPath("fuzz_zipread");
  if (size > 0x1000000 || !fuzzinput::WriteInput(path, data, size)) return 0;
  // Recognition: a file that begins with a whole local header is an archive; one that begins with
  // neither a local header's signature nor a DOS executable's is not.
  const bool recognised = LooksLikeZip(path.c_str());
  const bool localHeaderFirst = size >= 4 && std::memcmp(data, "PK\3\4", 4) == 0;
  const bool executableFirst = size >= 2 && data[0] == 'M' && data[1] == 'Z';
  if (localHeaderFirst && size >= 30 && !recognised) std::abort();
  if (!localHeaderFirst && !executableFirst && recognised) std::abort();

  ZipListing listing;
  std::memset(&listing, 0, sizeof listing);
  int result = OpenZipListing(path.c_str(), listing);
  if (result != ListingEntry && result != ListingEnd && result != ListingFailed && result != ListingNoRoom)
    std::abort();
  while (result == ListingEntry) {
    if (std::memchr(listing.Name, 0, sizeof listing.Name) == nullptr) std::abort();
    if (std::strchr(listing.Name, '/') != nullptr) std::abort();
    if (listing.Cursor > listing.BufferLength) std::abort();
    result = NextZipEntry(listing);
    if (result != ListingEntry && result != ListingEnd) std::abort();
  }
  // Every result but an entry leaves the listing closed.
  if (listing.Buffer != nullptr) std::abort();
  if (NextZipEntry(listing) != ListingNoRoom) std::abort();
  CloseZipListing(listing);

  // The locating reader: what it finds lies inside the file.
  ArchiveLocation location;
  if (LocateArchive(path.c_str(), location) == LocateOk) {
    if (location.DirectoryStart > size || location.DirectoryLength > size - location.DirectoryStart) std::abort();
    std::vector<DirectoryEntry> entries;
    if (ReadCentralDirectory(path.c_str(), location, entries) != LocateOk) std::abort();
    if (entries.size() > location.DirectoryLength / CentralHeaderLength) std::abort();
    for (const DirectoryEntry& e : entries) {
      if (e.OffsetInFile && e.HeaderOffset >= size) std::abort();
    }
  }
  // Creating a file is much cheaper than truncating an existing one.
  plat::FileErase(path.c_str());
  return 0;
}
