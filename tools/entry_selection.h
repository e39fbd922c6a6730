// Choosing entries by name: the patterns of the command line and the -x exclusions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ziptool {

// Whether name (with "/" separators) matches pattern: "*" stands for any run of characters, "/"
// included; "?" for one character; "[abc]", "[a-z]" for one of a set, "[!abc]" or "[^abc]" for one
// not in it. Every other character stands for itself. The work is bounded by the product of the
// two lengths.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Whether an entry is chosen: it matches one of the patterns (any entry when there are none) and
// none of the exclusions.
bool IsSelected(std::string_view name, const std::vector<std::string>& patterns,
                const std::vector<std::string>& exclusions);

}  // namespace ziptool
