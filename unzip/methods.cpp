// The method table. Every decoder is reached through a function of one shape, so that the table
// can hold them all; the stored copy and the fixed-variant decoders ignore the number.
#include "unzip/methods.h"

#include "unzip/decoders.h"
#include "unzip/output.h"
#include "zipformat/zip_format.h"

namespace {

std::int32_t DecodeStored(std::uint16_t) { return CopyStoredEntry(); }
std::int32_t DecodeShrunk(std::uint16_t) { return UnshrinkEntry(); }
std::int32_t DecodeImploded(std::uint16_t) { return ExplodeEntry(); }
std::int32_t DecodeDeflated(std::uint16_t) { return InflateEntry(); }

constexpr DecodedMethod Methods[] = {
    {MethodStored, "stored", DecodeStored},       {MethodShrunk, "shrunk", DecodeShrunk},
    {MethodReduced1, "reduced1", UnreduceEntry},  {MethodReduced2, "reduced2", UnreduceEntry},
    {MethodReduced3, "reduced3", UnreduceEntry},  {MethodReduced4, "reduced4", UnreduceEntry},
    {MethodImploded, "imploded", DecodeImploded}, {MethodDeflated, "deflated", DecodeDeflated},
};

}  // namespace

std::span<const DecodedMethod> DecodedMethods() { return Methods; }

const DecodedMethod* FindDecodedMethod(std::uint16_t method) {
  for (const DecodedMethod& row : Methods) {
    if (row.Number == method) return &row;
  }
  return nullptr;
}

std::uint32_t SupportedMethodsMask() {
  std::uint32_t mask = 0;
  for (const DecodedMethod& row : Methods) {
    if (row.Number < 32) mask |= 1u << row.Number;
  }
  return mask;
}
