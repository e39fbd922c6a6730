#include "installer/unzip_all.h"

#include "platform/platform.h"
#include "unzip/unzip.h"
#include "zipread/zipread.h"

namespace {

bool HasTwoDotComponent(const std::string& name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('\\', start);
    const std::size_t length = (end == std::string::npos ? name.size() : end) - start;
    if (length == 2 && name.compare(start, 2, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
  return !HasTwoDotComponent(name) && (name.empty() || name[0] != '\\') && name.find(':') == std::string::npos;
}

bool FolderExists(const std::string& path) {
  const std::uint32_t attributes = plat::GetFileAttributesA(path.c_str());
  return attributes != plat::InvalidFileAttributes && (attributes & plat::FileAttributeDirectory) != 0;
}

void ForceFolder(const std::string& path) {
  if (path.empty()) return;
  const std::string folder = path.substr(0, path.size() - 1);
  if (folder.size() <= 2) return;  // a bare drive such as C: is never created
  if (FolderExists(folder)) return;
  const std::size_t cut = folder.find_last_of("\\:");
  const std::string parent = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  if (parent == folder) return;  // the folder ends in a separator, as after a doubled backslash
  ForceFolder(parent);
  plat::CreateDirectoryA(folder.c_str());  // a failure shows when the entries are extracted
}

void ListArchive(const std::string& archivePath, EntryList& list) {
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
  ForceFolder(target);
  ListArchive(archivePath, list);
  for (const EntryListItem& item : list) {
    const std::string outputPath = target + item.Name;
    // Entry names come from the archive: none may place anything outside the target folder.
    if (outputPath.empty() || !IsSafeEntryName(item.Name)) continue;
    if (outputPath.back() == '\\') {
      ForceFolder(outputPath);
    } else {
      ExtractZipEntry(archivePath.c_str(), outputPath.c_str(), 0, static_cast<std::int32_t>(item.HeaderOffset),
                      nullptr, 0);
    }
  }
}
