#include "tests/support/shrink_encoder.h"

#include <algorithm>
#include <functional>

namespace zqtest {

namespace {

constexpr int FirstCode = 257;
constexpr int LastCode = 8192;     // can be defined, never sent (13 bits reach 8191)
constexpr int LastNameable = 8191;
constexpr int NearlyFullMargin = 64;

// The encoder's model of the decoder's dictionary.
class Dictionary {
 public:
  Dictionary() : prefix_(LastCode + 1, -1), suffix_(LastCode + 1, 0), inUse_(LastCode + 1, false),
                 children_(LastCode + 1, 0), lookup_(static_cast<std::size_t>(LastNameable + 1) * 256, -1) {
    for (int code = LastCode; code >= FirstCode; --code) free_.push_back(code);  // lowest at the back
  }

  bool Full() const { return free_.empty(); }
  int NextCode() const { return free_.empty() ? -1 : free_.back(); }

  // The code of prefix + byte, or -1.
  int Find(int prefix, std::uint8_t byte) const { return lookup_[static_cast<std::size_t>(prefix) * 256 + byte]; }

  // Defines prefix + byte at the lowest free code; -1 when full.
  int Define(int prefix, std::uint8_t byte) {
    if (free_.empty()) return -1;
    const int code = free_.back();
    free_.pop_back();
    prefix_[static_cast<std::size_t>(code)] = prefix;
    suffix_[static_cast<std::size_t>(code)] = byte;
    inUse_[static_cast<std::size_t>(code)] = true;
    if (prefix >= FirstCode) ++children_[static_cast<std::size_t>(prefix)];
    if (code <= LastNameable) lookup_[static_cast<std::size_t>(prefix) * 256 + byte] = code;
    return code;
  }

  // Whether a partial clear frees the same codes for a reader whose dictionary ends at 8191: it
  // does unless code 8192 is in use and is the only code with its prefix, which such a reader
  // then frees as a leaf while this dictionary keeps it.
  bool ClearIgnoresLastCode() const {
    if (!inUse_[LastCode]) return true;
    const int p = prefix_[LastCode];
    return p < FirstCode || children_[static_cast<std::size_t>(p)] > 1;
  }

  bool IsLeaf(int code) const {
    return code >= FirstCode && inUse_[static_cast<std::size_t>(code)] && children_[static_cast<std::size_t>(code)] == 0;
  }

  // Frees every leaf; returns how many. beyondHead: whether a scan of the codes below the lowest
  // free code only would have freed a different set.
  std::size_t PartialClear(bool& beyondHead) {
    const int head = free_.empty() ? LastCode + 1 : free_.back();
    std::vector<int> leaves;
    for (int code = FirstCode; code <= LastCode; ++code) {
      if (IsLeaf(code)) leaves.push_back(code);
    }
    // What the narrower scan would free: codes below the head not named by a code below the head.
    std::vector<bool> named(LastCode + 1, false);
    for (int code = FirstCode; code < head; ++code) {
      const int p = prefix_[static_cast<std::size_t>(code)];
      if (p >= FirstCode) named[static_cast<std::size_t>(p)] = true;
    }
    std::vector<int> narrow;
    for (int code = FirstCode; code < head; ++code) {
      if (!named[static_cast<std::size_t>(code)]) narrow.push_back(code);
    }
    beyondHead = narrow != leaves;

    for (int code : leaves) {
      const auto c = static_cast<std::size_t>(code);
      inUse_[c] = false;
      const int p = prefix_[c];
      if (p >= FirstCode) --children_[static_cast<std::size_t>(p)];
      if (code <= LastNameable && lookup_[static_cast<std::size_t>(p) * 256 + suffix_[c]] == code) {
        lookup_[static_cast<std::size_t>(p) * 256 + suffix_[c]] = -1;
      }
      free_.push_back(code);
    }
    std::sort(free_.begin(), free_.end(), std::greater<int>());
    return leaves.size();
  }

 private:
  std::vector<int> prefix_;
  std::vector<std::uint8_t> suffix_;
  std::vector<bool> inUse_;
  std::vector<int> children_;
  std::vector<int> lookup_;  // (prefix, byte) -> code, for codes that can be sent
  std::vector<int> free_;    // free codes, highest first
};

}  // namespace

Bytes ShrinkCompress(const Bytes& data, const ShrinkOptions& options, ShrinkStats* stats) {
  ShrinkStats local;
  ShrinkStats& st = stats != nullptr ? *stats : local;
  st = ShrinkStats{};
  if (data.empty()) return {};

  Dictionary dict;
  ShrinkCodeWriter out;
  int lastDefined = -1;  // the code defined since the last code sent: the decoder lacks it

  const auto send = [&](int code) {
    while (code >= (1 << out.CodeSize())) {
      out.GrowCodeSize();
      ++st.codeSizeSteps;
      st.largestCodeSize = out.CodeSize();
    }
    if (code == lastDefined) ++st.kwkwk;
    out.Code(static_cast<std::uint16_t>(code));
    lastDefined = -1;
    ++st.codes;
  };

  int current = data[0];
  for (std::size_t pos = 1; pos < data.size(); ++pos) {
    const std::uint8_t byte = data[pos];
    const int found = dict.Find(current, byte);
    if (found >= 0) {
      current = found;
      continue;
    }
    send(current);
    // Between this code and the definition of current + byte the decoder has not defined anything
    // for it yet: the place for control codes. The code just sent must survive a clear.
    // "Full" starts a little before code 8192, so that a clear normally comes before that code,
    // which only some readers define, is defined at all.
    const bool nearlyFull = dict.Full() || (options.portable && dict.NextCode() > LastCode - NearlyFullMargin);
    const bool wanted = (options.clearWhenFull && nearlyFull) ||
                        (options.clearEvery != 0 && st.codes % options.clearEvery == 0) ||
                        (options.clearAfterFirstCode && st.codes == 1);
    if (wanted && !dict.IsLeaf(current) && (!options.portable || dict.ClearIgnoresLastCode())) {
      if (!dict.ClearIgnoresLastCode()) ++st.clearsKeepingLastCodesPrefix;
      out.PartialClear();
      bool beyondHead = false;
      st.codesFreed += dict.PartialClear(beyondHead);
      ++st.clears;
      if (beyondHead) ++st.clearsBeyondHead;
    }
    const int defined = dict.Define(current, byte);
    if (defined < 0) {
      ++st.definitionsSkipped;
    } else {
      lastDefined = defined;
      if (defined == LastCode) st.dictionaryFilled = true;
    }
    current = byte;
  }
  send(current);
  return out.Finish();
}

}  // namespace zqtest
