// Internals of the inflate decoder (method 8, deflate: RFC 1951), declared for the tests. The
// decoder's entry point, InflateEntry, is in decoders.h.
//
// A deflate stream is a sequence of blocks, each stored, coded with the fixed codes, or coded with
// dynamic codes whose lengths are sent in the block header. Coded blocks carry literals and
// (length, distance) matches over the 32768-byte window of the engine, which the blocks of one
// entry share.
#pragma once

#include <cstdint>

#include "unzip/huffman.h"

// First-level table widths asked of the table builder (it may narrow them to the longest code).
inline constexpr std::int32_t LiteralLookupBits = 9;      // dynamic literal/length tables
inline constexpr std::int32_t DistanceLookupBits = 6;     // dynamic distance tables
inline constexpr std::int32_t CodeLengthLookupBits = 7;   // the code-length code of a dynamic header
inline constexpr std::int32_t FixedLiteralLookupBits = 7;
inline constexpr std::int32_t FixedDistanceLookupBits = 5;

// Block types, the 2-bit BTYPE field of the block header (RFC 1951 3.2.3).
inline constexpr std::uint32_t BlockStored = 0;
inline constexpr std::uint32_t BlockFixed = 1;
inline constexpr std::uint32_t BlockDynamic = 2;

// Order in which a dynamic header sends the code-length code lengths (RFC 1951 3.2.7).
inline constexpr std::uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length codes 257 to 287 and distance codes 0 to 31 (RFC 1951 3.2.5): base value and number of
// extra bits, indexed by code - 257 and by code. The table builder copies them into the entries
// (Value = base, Kind = extra bits). Length codes 286 and 287 and distance codes 30 and 31 do not
// occur in valid data: their extra-bit count 99 is the builder's mark of an invalid code, so they
// fail when read, although a dynamic header may give them lengths.
inline constexpr std::uint16_t InvalidCodeExtraBits = 99;
inline constexpr std::uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
inline constexpr std::uint16_t LengthExtraBits[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
inline constexpr std::uint16_t DistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                   49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                   2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
inline constexpr std::uint16_t DistanceExtraBits[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};

// Longest match (RFC 1951 3.2.5).
inline constexpr std::uint32_t MaxMatchLength = 258;

// The fixed codes' table lists and the fast path's packed copy of them. An entry builds them at its
// first fixed block and keeps them to its end, so that a stream of many fixed blocks (an empty one
// takes 10 bits) costs one build, not one per block. Defined in inflate.cpp; InflateEntry owns one.
struct FixedCodeTables;

// Reads one block header and decodes the block. isLast receives the header's BFINAL bit, also
// when the block fails. Returns the block's status.
std::int32_t RunDeflateBlock(bool& isLast, FixedCodeTables& fixed);

// The three block types; each returns a status. A fixed block whose literal/length tables cannot
// be allocated returns the builder's result 3 unchanged (and builds them again at the next one).
std::int32_t CopyStoredBlock();
std::int32_t DecodeFixedBlock(FixedCodeTables& fixed);
std::int32_t DecodeDynamicBlock();

// The symbol loop of a coded block over two table lists and their first-level widths (as the
// builder returned them). Tests AbortRequested and InputExhausted before every symbol. Returns
// StatusOk at the end-of-block code, else StatusBadData, StatusWriteFailed, StatusAborted or
// StatusReadFailed. It does not release the lists.
//
// While enough input bytes and window room remain it decodes from local copies of the bit input
// with a wide accumulator; it leaves BitBuffer, BitCount and InputPos exactly where the byte-wise
// bit input (EnsureBits / ConsumeBits) would have left them, and refills only where that would.
std::int32_t DecodeBlockData(const HuffEntry* literalTables, const HuffEntry* distanceTables, std::int32_t literalBits,
                             std::int32_t distanceBits);

// The same loop taking every bit through EnsureBits and ConsumeBits, one symbol at a time: the
// reference that DecodeBlockData must agree with in every result and every field it leaves.
std::int32_t DecodeBlockDataByteWise(const HuffEntry* literalTables, const HuffEntry* distanceTables,
                                     std::int32_t literalBits, std::int32_t distanceBits);

// Reads the code lengths of a dynamic block header and builds its two table lists. On StatusOk
// the caller owns both lists (the distance list may be empty) and releases them; on any other
// status nothing remains allocated.
std::int32_t ReadDynamicTables(HuffEntry** literalTables, HuffEntry** distanceTables, std::int32_t* literalBits,
                               std::int32_t* distanceBits);
