// Fuzzes the PE module: any input is parsed as an image and its resources read; when that works,
// a payload is set as ZIP/1 and the image rewritten, and the rewritten image must read back with
// the payload in it. Seeds: any PE images (the stubs of tests/pe).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pe/pe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pe::Image image;
  std::vector<pe::Resource> resources;
  std::string error;
  if (!pe::ParseImage(std::vector<std::uint8_t>(data, data + size), image, error)) return 0;
  if (!pe::ReadResources(image, resources, error)) return 0;
  pe::Resource payload;
  payload.type = pe::ResourceKey::Name("ZIP");
  payload.name = pe::ResourceKey::Id(1);
  payload.data.assign(data, data + std::min<std::size_t>(size, 300));
  pe::SetResource(resources, payload);
  std::vector<std::uint8_t> written;
  if (!pe::WriteResources(image, resources, written, error)) return 0;

  pe::Image again;
  std::vector<pe::Resource> reread;
  if (!pe::ParseImage(written, again, error) || !pe::ReadResources(again, reread, error)) std::abort();
  bool found = false;
  for (const pe::Resource& r : reread) {
    found = found || (r.type == payload.type && r.name == payload.name && r.data == payload.data);
  }
  if (!found) std::abort();
  return 0;
}
