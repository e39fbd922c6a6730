// Fuzzes archive recognition and the whole central-directory listing: each input is written to a
// file in the temporary folder, then LooksLikeZip runs on it and every entry is listed.
//
// Inputs of 64000 bytes or more reach the refilling mode; run with -max_len above that (the
// corpus seeds raise it already when one of them is that long).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_input.h"
#include "zipread/zipread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzinput::InputPath("fuzz_zipread");
  if (size > 0x1000000 || !fuzzinput::WriteInput(path, data, size)) return 0;
  (void)LooksLikeZip(path.c_str());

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
  // Creating a file is much cheaper than truncating an existing one.
  plat::FileErase(path.c_str());
  return 0;
}
