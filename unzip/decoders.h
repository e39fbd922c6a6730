// The decoders of the compressed methods. Each works on the engine state: it reads the entry's
// data through the bit input (engine_state.h), writes into the window and hands it on with
// FlushWindow (output.h), and returns a Status code (unzip.h). The driver reaches them through the
// method table (methods.h).
#pragma once

#include <cstdint>

std::int32_t InflateEntry();                       // method 8
std::int32_t ExplodeEntry();                       // method 6
std::int32_t UnreduceEntry(std::uint16_t method);  // methods 2 to 5
std::int32_t UnshrinkEntry();                      // method 1
