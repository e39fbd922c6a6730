/*
 * Lists a ZIP archive completely into a vector, then walks that list in archive order: names
 * ending in a backslash become folders, every other entry goes to the engine by its local header
 * offset, and the engine's result is not looked at.
 */
#include "installer/unzip_all.h"

#include "platform/platform.h"
#include "unzip/unzip.h"
#include "zipread/entry_name_rule.h"
#include "zipread/zipread.h"

void ListArchive(const std::string& archivePath, EntryList& list) {
  // No archive: list stays as the caller passed it.
  if (!LooksLikeZip(archivePath.c_str())) return;
  ZipListing listing{};
  int result = OpenZipListing(archivePath.c_str(), listing);
  while (result == ListingEntry) {
    list.push_back({listing.Name, listing.HeaderOffset});
    result = NextZipEntry(listing);
  }
  CloseZipListing(listing);
}

void ExtractAllToFolder(const std::string& archivePath, const std::string& target) {
  EntryList list;
  plat::ForceFolder(target);
  ListArchive(archivePath, list);
  for (const EntryListItem& item : list) {
    const std::string outputPath = target + item.Name;
    // Entry names come from the archive: none may place anything outside the target folder.
    if (outputPath.empty() || !IsSafeEntryName(item.Name)) continue;
    // A trailing backslash marks a folder entry; creating it also creates its parents.
    if (outputPath.back() == '\\') {
      plat::ForceFolder(outputPath);
    } else {
      ExtractZipEntry(archivePath.c_str(), outputPath.c_str(), 0, static_cast<std::int32_t>(item.HeaderOffset),
                      nullptr, 0);
    }
  }
}
