#include "unzip/huffman.h"

// Not written yet.
std::int32_t BuildHuffmanTables(const std::uint16_t*, std::uint16_t, std::uint16_t, const std::uint16_t*,
                                const std::uint16_t*, HuffEntry** tableList, std::int32_t* lookupBits) {
  *tableList = nullptr;
  *lookupBits = 0;
  return HuffNoMemory;
}

void ReleaseHuffmanTables(HuffEntry*) {}
