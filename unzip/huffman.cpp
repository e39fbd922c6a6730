// Multi-level Huffman decoding tables.
//
// Design: a code that fits the first-level table costs one lookup; longer codes go through links
// to subtables that are only as wide as the codes below them need. The builder places the codes
// in code order (canonical codes, RFC 1951 3.2.2) while it keeps a stack of the tables still open,
// so every table is filled exactly once and every pattern of it holds an entry: a symbol, a link,
// or an invalid entry for a pattern no symbol uses (the filler codes of an incomplete set).
//
// Memory layout: every table is one allocation of 1 + 2^width entries. Entry 0 is the header
// (Value = entry count, SubTable = the next table of the list, the other fields 0); the table is
// referred to by the address of entry 1. Nothing is cleared first: the header and every entry are
// written whole, each pattern once (a link takes the one place of its parent that no code of the
// parent's own reaches). A table 16 bits wide (only possible as a first-level table whose codes are
// all 16 bits long) has 65536 entries; its header count, held in 16 bits, is then 0. The count is
// informational: the builder checks links against its own wider copy.

#include "unzip/huffman.h"

#include <bit>
#include <cstring>
#include <new>

namespace {

// Longest code length of any caller.
constexpr int MaxCodeLength = 16;
// A table is at most 16 bits wide and each level covers at least one bit, so at most 16 levels
// lie below the "none" level 0 that stands above the first-level table.
constexpr int MaxLevels = MaxCodeLength + 1;
// The largest alphabet of any caller: deflate's 288 literal/length symbols.
constexpr std::uint32_t MaxSymbols = 288;

// The entries are left as they come: the builder writes every one of them (see the design note),
// and the header is written here whole.
HuffEntry* AllocateTable(std::uint32_t entryCount) {
  HuffEntry* block = new (std::nothrow) HuffEntry[entryCount + 1];
  if (block == nullptr) return nullptr;
  block[0] = HuffEntry{0, 0, static_cast<std::uint16_t>(entryCount), nullptr};  // 65536 is held as 0
  return block + 1;
}

HuffEntry* HeaderOf(HuffEntry* table) { return table - 1; }

}  // namespace

void ReleaseHuffmanTables(HuffEntry* tableList) {
  while (tableList != nullptr) {
    HuffEntry* header = HeaderOf(tableList);
    HuffEntry* next = header->SubTable;
    delete[] header;
    tableList = next;
  }
}

std::int32_t BuildHuffmanTables(const std::uint16_t* lengths, std::uint16_t symbolCount, std::uint16_t simpleCount,
                                const std::uint16_t* bases, const std::uint16_t* extraBits, HuffEntry** tableList,
                                std::int32_t* lookupBits) {
  *tableList = nullptr;
  if (symbolCount > MaxSymbols) {  // outside every caller's range; refused rather than overrun
    *lookupBits = 0;
    return HuffBadInput;
  }

  // Where the end-of-block code ends: a subtable that would reach past it is cut there.
  const int endOfBlockLength = symbolCount > 256 ? lengths[256] : MaxCodeLength;

  // Tally of the code lengths. The symbols are counted in two halves side by side, the lower
  // symbols and the upper ones, so that runs of equal lengths do not wait on each other's counts;
  // the sort below uses the two counts the same way.
  const std::uint32_t half = (symbolCount + 1u) / 2;
  const std::uint32_t upperCount = symbolCount - half;  // half or one less
  std::int32_t tallyLower[MaxCodeLength + 1] = {};
  std::int32_t tallyUpper[MaxCodeLength + 1] = {};
  for (std::uint32_t s = 0; s < half; ++s) {
    const std::uint32_t lower = lengths[s];
    const std::uint32_t upper = s < upperCount ? lengths[half + s] : 0;
    if (lower > MaxCodeLength || upper > MaxCodeLength) {
      *lookupBits = 0;
      return HuffBadInput;
    }
    ++tallyLower[lower];
    ++tallyUpper[upper];
  }
  if (upperCount < half) --tallyUpper[0];  // the missing last upper symbol counted as a 0
  std::int32_t tally[MaxCodeLength + 1];
  for (int length = 0; length <= MaxCodeLength; ++length) tally[length] = tallyLower[length] + tallyUpper[length];
  if (tally[0] == symbolCount) {
    *lookupBits = 0;
    return HuffComplete;
  }

  int minLength = 1;
  while (tally[minLength] == 0) ++minLength;
  int maxLength = MaxCodeLength;
  while (tally[maxLength] == 0) --maxLength;
  std::int32_t firstWidth = *lookupBits;
  if (firstWidth < minLength) firstWidth = minLength;
  if (firstWidth > maxLength) firstWidth = maxLength;
  *lookupBits = firstWidth;

  // Space check: spare counts the patterns of the current length that no code has taken yet.
  // What is left at the longest length becomes filler codes of that length.
  std::int32_t spare = std::int32_t{1} << minLength;
  for (int length = minLength; length < maxLength; ++length) {
    spare -= tally[length];
    if (spare < 0) return HuffBadInput;
    spare *= 2;
  }
  spare -= tally[maxLength];
  if (spare < 0) return HuffBadInput;
  tally[maxLength] += spare;

  // Sort the symbols into code order: by length, then by symbol. The two halves are placed side
  // by side, each with its own places: the upper symbols of a length go after the lower ones.
  std::int32_t offsetLower[MaxCodeLength + 1] = {};
  std::int32_t offsetUpper[MaxCodeLength + 1] = {};
  std::int32_t start = 0;
  for (int length = 1; length <= maxLength; ++length) {
    offsetLower[length] = start;
    offsetUpper[length] = start + tallyLower[length];
    start += tally[length];
  }
  std::uint16_t sorted[MaxSymbols];
  const auto sortedCount = static_cast<std::uint32_t>(symbolCount - tally[0]);
  for (std::uint32_t s = 0; s < half; ++s) {
    const std::uint32_t lower = lengths[s];
    if (lower != 0) sorted[offsetLower[lower]++] = static_cast<std::uint16_t>(s);
    if (s < upperCount) {
      const std::uint32_t upper = lengths[half + s];
      if (upper != 0) sorted[offsetUpper[upper]++] = static_cast<std::uint16_t>(half + s);
    }
  }

  // Generate the tables. Level 0 is "none", of width 0, above the first-level table.
  int levelWidth[MaxLevels + 1] = {};
  HuffEntry* levelTable[MaxLevels + 1] = {};
  std::uint32_t levelCount[MaxLevels + 1] = {};
  std::uint32_t levelPrefix[MaxLevels + 1] = {};
  int level = 0;
  int decoded = 0;  // code bits covered by the levels above the current one
  std::uint32_t code = 0;  // the current code, backwards: bit 0 is its first bit
  std::uint32_t nextSymbol = 0;
  HuffEntry* lastTable = nullptr;

  for (int k = minLength; k <= maxLength; ++k) {
    for (std::int32_t remaining = tally[k]; remaining > 0; --remaining) {
      // Open the tables this code reaches into.
      while (k > decoded + levelWidth[level]) {
        decoded += levelWidth[level];
        ++level;
        int limit = maxLength - decoded;
        if (limit > firstWidth) limit = firstWidth;
        int width = k - decoded;
        if ((std::int32_t{1} << width) > remaining + 1) {
          // Too few codes of this length for the table: try a wider one while the longer codes
          // fill its patterns.
          std::int32_t room = (std::int32_t{1} << width) - (remaining + 1);
          ++width;
          for (int length = k + 1; width < limit; ++length) {
            room *= 2;
            if (room <= tally[length]) break;
            room -= tally[length];
            ++width;
          }
        }
        if (decoded + width > endOfBlockLength && decoded < endOfBlockLength) width = endOfBlockLength - decoded;
        if (decoded == 0) width = firstWidth;

        const std::uint32_t entryCount = std::uint32_t{1} << width;
        HuffEntry* table = AllocateTable(entryCount);
        if (table == nullptr) {
          ReleaseHuffmanTables(*tableList);
          *tableList = nullptr;
          return HuffNoMemory;
        }
        if (lastTable == nullptr) {
          *tableList = table;
        } else {
          HeaderOf(lastTable)->SubTable = table;
        }
        lastTable = table;

        levelWidth[level] = width;
        levelTable[level] = table;
        levelCount[level] = entryCount;
        if (level > 1) {
          levelPrefix[level] = code & ((std::uint32_t{1} << decoded) - 1);
          const int parentWidth = levelWidth[level - 1];
          const std::uint32_t index =
              (code >> (decoded - parentWidth)) & ((std::uint32_t{1} << parentWidth) - 1);
          if (index >= levelCount[level - 1]) {
            ReleaseHuffmanTables(*tableList);
            *tableList = nullptr;
            return HuffBadInput;
          }
          levelTable[level - 1][index] =
              HuffEntry{static_cast<std::uint8_t>(HuffLinkBase + width), static_cast<std::uint8_t>(parentWidth), 0, table};
        }
      }

      // The entry for this code.
      HuffEntry entry{};
      entry.CodeBits = static_cast<std::uint8_t>(k - decoded);
      if (nextSymbol >= sortedCount) {
        entry.Kind = HuffKindInvalid;  // a filler code
      } else {
        const std::uint16_t symbol = sorted[nextSymbol++];
        if (symbol < simpleCount) {
          entry.Kind = symbol < 256 ? HuffKindLiteral : HuffKindEndOfBlock;
          entry.Value = symbol;
        } else if (bases == nullptr || extraBits == nullptr) {
          ReleaseHuffmanTables(*tableList);
          *tableList = nullptr;
          return HuffBadInput;
        } else {
          entry.Kind = static_cast<std::uint8_t>(extraBits[symbol - simpleCount] & 0xFF);
          entry.Value = bases[symbol - simpleCount];
        }
      }

      // Store it at every index of the table whose low bits are this code's remaining bits. The
      // entry is copied as whole words (two stores on a 64-bit build, one on a 32-bit build rather
      // than one per field): a short code of the first level fills hundreds of places.
      const std::uint32_t step = std::uint32_t{1} << (k - decoded);
      HuffEntry* const end = levelTable[level] + levelCount[level];
      std::uint64_t image[(sizeof(HuffEntry) + 7) / 8] = {};
      std::memcpy(image, &entry, sizeof(HuffEntry));
      for (HuffEntry* at = levelTable[level] + (code >> decoded); at < end; at += step) {
        std::memcpy(static_cast<void*>(at), image, sizeof(HuffEntry));
      }

      // Next code in code order, backwards: clear the run of ones that reaches down from bit k - 1,
      // then set the clear bit below it (none after the last code: the code becomes 0). Found with
      // one bit scan; a loop over the run would mispredict about once per code.
      const std::uint32_t clearBits = ~code & ((std::uint32_t{1} << k) - 1);
      const std::uint32_t bit = std::uint32_t{1} << (std::bit_width(clearBits | 1) - 1);
      code = clearBits == 0 ? 0 : (code & (bit - 1)) | bit;

      // Close the tables this code has left.
      while ((code & ((std::uint32_t{1} << decoded) - 1)) != levelPrefix[level]) {
        --level;
        decoded -= levelWidth[level];
      }
    }
  }

  return (spare != 0 && maxLength != 1) ? HuffIncomplete : HuffComplete;
}
