// Raw deflate data made by zlib, the independent encoder the inflate tests compare against.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tests/support/temp_folder.h"

namespace zqtest {

struct ZlibSettings {
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  int memLevel = 8;
};

// A raw deflate stream (no zlib header, windowBits -15) of data.
inline Bytes ZlibDeflate(const Bytes& data, const ZlibSettings& settings) {
  z_stream z{};
  // Window bits of -15 make deflate write raw deflate data with a 32 KiB window and no zlib header
  // or Adler-32 trailer, which is the form a ZIP entry of method 8 holds.
  if (deflateInit2(&z, settings.level, Z_DEFLATED, -15, settings.memLevel, settings.strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the largest output possible for these settings, so one deflate call with
  // Z_FINISH has room to finish; the 64 extra bytes are slack.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // All input and all output room go in one call; deflateEnd frees the stream before any result
  // other than Z_STREAM_END is thrown as an error.
  const int result = deflate(&z, Z_FINISH);
  const std::size_t produced = z.total_out;
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish: " + std::to_string(result));
  out.resize(produced);
  return out;
}

// Used in gtest parameter names, so each name has only letters.
inline const char* ZlibStrategyName(int strategy) {
  switch (strategy) {
    case Z_DEFAULT_STRATEGY: return "Default";
    case Z_FILTERED: return "Filtered";
    case Z_HUFFMAN_ONLY: return "HuffmanOnly";
    case Z_RLE: return "Rle";
    case Z_FIXED: return "Fixed";
    default: return "Unknown";
  }
}

}  // namespace zqtest
