// The walk that makes a folder and its missing parents, outermost first, for the seam's own
// ForceFolder (ANSI calls) and ForceFolderUtf8 (UTF-8 calls): the calls that look for a folder and
// make one are given. Not part of the seam's interface.
#pragma once

#include <string>

namespace plat::detail {

void ForceFolderWith(const std::string& path, bool (*exists)(const std::string&), bool (*make)(const std::string&));

}  // namespace plat::detail
