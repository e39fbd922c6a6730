// The compression methods the engine decodes, in one table: each method's number (the format's,
// zipformat/zip_format.h), its name, and its decoder. The driver dispatches through it, and
// SupportedMethodsMask, ziptool's method names and its --version list all come from it.
#pragma once

#include <cstdint>
#include <span>

// One decoded method. The decoder works on the engine state (decoders.h) and is given the method
// number, which tells the reduce factors apart.
struct DecodedMethod {
  std::uint16_t Number;
  const char* Name;  // "stored", "shrunk", "reduced1" .. "reduced4", "imploded", "deflated"
  std::int32_t (*Decode)(std::uint16_t method);
};

// Every decoded method, by ascending number.
std::span<const DecodedMethod> DecodedMethods();
// The row of a method, or none when the engine does not decode it.
const DecodedMethod* FindDecodedMethod(std::uint16_t method);
// Bit m is set for every method m below 32 that the engine decodes.
std::uint32_t SupportedMethodsMask();
