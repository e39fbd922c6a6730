// PE images (PE32 and PE32+): reading their headers and resources, and writing an image whose
// resource section is rebuilt from a new list of resources. Portable C++, no Windows API: mksetup
// uses it on Linux as on Windows.
//
// Design: resources are read into a flat list (type, name, language, code page, bytes); the caller
// edits the list; the writer lays out a fresh resource section from it, in the order the resource
// loader expects (named entries first, by name, then integer ids ascending), and patches every header
// field that depends on that section: its section header, the sections after it, the resource and
// base-relocation data directories, SizeOfImage, SizeOfInitializedData, the COFF symbol table
// pointer and the checksum. The same list written to the same image always gives the same bytes,
// so writing the result again with another list equals writing the original with that list.
//
// Every field of an image is outside input: each offset and size is checked before it is used, and
// the work is bounded by the size of the image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

// Resource types of the resource loader (integer ids).
inline constexpr std::uint16_t TypeIcon = 3;
inline constexpr std::uint16_t TypeGroupIcon = 14;
inline constexpr std::uint16_t TypeVersion = 16;
inline constexpr std::uint16_t TypeManifest = 24;

// A resource type or name: an integer id, or a name in UTF-16 code units as stored in the image.
struct ResourceKey {
  bool named = false;
  std::uint16_t id = 0;
  std::u16string name;

  static ResourceKey Id(std::uint16_t id);
  // A name given in ASCII, stored as the resource compiler stores it: upper case.
  static ResourceKey Name(std::string_view ascii);
  bool operator==(const ResourceKey& other) const = default;
};
// The order of a resource directory: named entries first (code unit by code unit), then ids.
bool KeyLess(const ResourceKey& a, const ResourceKey& b);
// Whether a key matches another as the resource loader compares them (names without regard to ASCII case).
bool KeyMatches(const ResourceKey& a, const ResourceKey& b);

struct Resource {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  std::uint32_t codePage = 0;
  std::vector<std::uint8_t> data;
};

struct Section {
  std::string name;  // up to 8 bytes, as stored
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
  std::uint32_t characteristics = 0;
};

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

// Indexes of the optional header's data directories.
inline constexpr std::size_t DirectoryResource = 2;
inline constexpr std::size_t DirectorySecurity = 4;
inline constexpr std::size_t DirectoryBaseRelocation = 5;

// The parsed headers of an image; bytes is the whole file.
struct Image {
  std::vector<std::uint8_t> bytes;
  bool pe32Plus = false;
  std::uint16_t machine = 0;
  std::uint32_t coffOffset = 0;            // the COFF file header, after "PE\0\0"
  std::uint32_t optionalHeaderOffset = 0;
  std::uint32_t optionalHeaderSize = 0;
  std::uint32_t sectionTableOffset = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t entryPoint = 0;
  std::vector<DataDirectory> directories;  // as many as the header declares
  std::vector<Section> sections;

  DataDirectory Directory(std::size_t index) const {
    return index < directories.size() ? directories[index] : DataDirectory{};
  }
  // Whether the image carries an Authenticode signature (a certificate table).
  bool IsSigned() const { return Directory(DirectorySecurity).size != 0; }
};

// Whether bytes start like a PE image ("MZ" with a "PE\0\0" header where it points).
bool LooksLikePe(std::span<const std::uint8_t> bytes);

// Parses the headers of a PE32 or PE32+ image. On failure returns false with a message.
bool ParseImage(std::vector<std::uint8_t> bytes, Image& image, std::string& error);

// Reads every resource of the image (none when it has no resource directory).
bool ReadResources(const Image& image, std::vector<Resource>& resources, std::string& error);

// Makes resource the only one of its type and name: every language of that type and name is
// replaced by it. Keeps the language of the first one replaced; a new one keeps its own.
void SetResource(std::vector<Resource>& resources, Resource resource);
// Removes every resource of that type and name; returns how many went.
std::size_t RemoveResource(std::vector<Resource>& resources, const ResourceKey& type, const ResourceKey& name);

// The image with its resource section rebuilt from resources, every dependent header field fixed.
// Refuses (false with a message) a signed image, and an image whose layout it cannot rewrite safely:
// a resource section followed by sections that are not discardable, or sharing its section with
// other data.
bool WriteResources(const Image& image, const std::vector<Resource>& resources, std::vector<std::uint8_t>& out,
                    std::string& error);

// The image checksum of the optional header: a 16-bit one's-complement-style sum of the file, the
// checksum field counted as zero, plus the file length.
std::uint32_t ImageChecksum(std::span<const std::uint8_t> bytes, std::uint32_t checksumOffset);

// --- Icons --------------------------------------------------------------------------------------

// Replaces the program's icon with the icons of a .ico file: the first icon group of the image (or
// a new group 1 when it has none) and the icon images it referred to are replaced by the file's
// images, under free icon ids. Returns false with a message when the .ico file is damaged.
bool SetIcon(std::vector<Resource>& resources, std::span<const std::uint8_t> ico, std::string& error);

}  // namespace pe
