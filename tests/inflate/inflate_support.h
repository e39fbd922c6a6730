// What the inflate tests share: deflated entries, extracted through the engine's fixture
// (tests/support/fixtures/engine_test.h), which also sets the engine up for the tests that call
// the decoder's parts directly.
#pragma once

#include "tests/support/fixtures/engine_test.h"
#include "tests/support/zip_builder.h"
#include "unzip/unzip.h"

namespace zqtest {

using InflateTest = EngineTest;

// An entry of method 8 whose data is `deflated`; CRC and size from `content`.
inline ZipEntrySpec DeflatedEntry(const Bytes& deflated, const Bytes& content) {
  return CompressedEntry("data.bin", MethodDeflated, deflated, content);
}

}  // namespace zqtest
