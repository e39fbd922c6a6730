// Processors without carry-less multiplication: the table-driven CRC does all the work.
#include "unzip/crc_fold.h"

bool FoldCrc32(std::uint32_t, const std::uint8_t*, std::size_t, std::uint8_t*) { return false; }
