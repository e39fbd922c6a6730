// What the explode tests share: imploded entries made from the test-only encoder's data, extracted
// through the engine's fixture (tests/support/fixtures/engine_test.h).
#pragma once

#include <ostream>

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/implode_encoder.h"
#include "tests/support/zip_builder.h"
#include "unzip/unzip.h"

namespace zqtest {

inline ::std::ostream& operator<<(::std::ostream& os, const ImplodeVariant& variant) {
  return os << ImplodeVariantName(variant);
}

using ExplodeTest = EngineTest;

// An entry of method 6 whose data is `imploded` and whose CRC and size come from `content`.
inline ZipEntrySpec ImplodedEntry(const Bytes& imploded, const Bytes& content, ImplodeVariant variant) {
  ZipEntrySpec entry = CompressedEntry("data.bin", MethodImploded, imploded, content);
  entry.flags = ImplodeFlags(variant);
  return entry;
}

}  // namespace zqtest
