#include "unzip/decoders.h"
#include "unzip/unzip.h"

// Not written yet.
std::int32_t ExplodeEntry() { return StatusUnsupported; }
