// A test-only encoder for shrinking (ZIP method 1; ZIP format note, section 5.1), written from the
// format description so that the engine's decoder can be checked by round trips and benchmarked.
//
// Greedy LZW with codes of 9 to 13 bits. The encoder keeps its own model of the decoder's
// dictionary (code numbers, free codes reused lowest first) and of its lag: the decoder defines
// the code for "previous string + first byte of this one" only when it reads the next code, so
// the encoder sends control codes (256, 1: one bit more per code; 256, 2: partial clear) between
// sending a code and defining the code that follows it. A partial clear frees every leaf code of
// the whole dictionary (every code in use that no other code in use has as its prefix). The
// encoder clears only where the code just sent survives the clear, so that every code it defines
// has a prefix in use.
//
// Code 8192 can be defined in this engine's dictionary but never sent. Readers whose dictionary
// ends at 8191 never define it, and they free a code at a partial clear whose only child it is; so
// that its streams read the same either way, the encoder clears before defining 8192 where it
// can, and never clears while 8192 is the only child of its prefix.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/lsb_bit_writer.h"

namespace zqtest {

struct ShrinkOptions {
  // A partial clear whenever the dictionary is full: fewer than 64 codes below 8192 free.
  bool clearWhenFull = true;
  // Also a partial clear after every n-th code sent (0: never), so that clears come while codes
  // freed by an earlier clear are still free.
  std::size_t clearEvery = 0;
  // A partial clear right after the first code, before any code has been defined.
  bool clearAfterFirstCode = false;
  // Streams that read the same whether or not the reader defines code 8192 (see above). When
  // false, "full" means every code up to 8192 defined, and clears come whatever 8192's prefix.
  bool portable = true;
};

struct ShrinkStats {
  std::size_t codes = 0;             // codes sent, control codes not counted
  std::size_t codeSizeSteps = 0;     // 256, 1 pairs sent
  int largestCodeSize = 9;
  std::size_t clears = 0;            // 256, 2 pairs sent
  std::size_t codesFreed = 0;
  // Clears after which a scan limited to the codes below the free-list head would have freed a
  // different set of codes than the leaves of the whole dictionary.
  std::size_t clearsBeyondHead = 0;
  // Clears that kept a code only because code 8192 has it as prefix (never when portable).
  std::size_t clearsKeepingLastCodesPrefix = 0;
  std::size_t kwkwk = 0;             // codes sent before the decoder knows them
  bool dictionaryFilled = false;     // code 8192 was defined
  std::size_t definitionsSkipped = 0;  // strings not defined because the dictionary was full
};

// The compressed data of a shrunk entry holding data (empty for empty data).
Bytes ShrinkCompress(const Bytes& data, const ShrinkOptions& options = {}, ShrinkStats* stats = nullptr);

// Writes a code stream by hand, for tests: codes at the current size, control pairs.
class ShrinkCodeWriter {
 public:
  void Code(std::uint16_t code) { bits_.Put(code, size_); }
  // 256, 1: the following codes are one bit wider (the pair itself at the old size).
  void GrowCodeSize() {
    Code(256);
    Code(1);
    ++size_;
  }
  void PartialClear() {
    Code(256);
    Code(2);
  }
  int CodeSize() const { return size_; }
  std::size_t BitCount() const { return bits_.BitCount(); }
  Bytes Finish() { return bits_.Finish(); }

 private:
  LsbBitWriter bits_;
  int size_ = 9;
};

}  // namespace zqtest
