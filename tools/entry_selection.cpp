// Wildcard matching of entry names. A star is matched by remembering the last one and, on a
// mismatch, letting it take one character more: no recursion, at most |pattern| * |name| steps.
#include "tools/entry_selection.h"

namespace ziptool {

namespace {

// Matches the bracket expression starting at pattern[at] (the "[") against c. Sets next to the
// position after the closing "]"; false in matched when c is not in the set. Returns false when the
// expression has no closing bracket (the "[" is then an ordinary character).
bool MatchSet(std::string_view pattern, std::size_t at, char c, std::size_t& next, bool& matched) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool in = false;
  bool first = true;
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    const char low = pattern[i];
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const char high = pattern[i + 2];
      if (static_cast<unsigned char>(low) <= static_cast<unsigned char>(c) &&
          static_cast<unsigned char>(c) <= static_cast<unsigned char>(high))
        in = true;
      i += 3;
    } else {
      if (low == c) in = true;
      ++i;
    }
  }
  if (i >= pattern.size()) return false;
  next = i + 1;
  matched = in != negated;
  return true;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;  // the pattern position after the last star
  std::size_t starN = 0;                       // where that star's run ends in name
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starN = n;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pc == '[') {
        std::size_t next = 0;
        bool matched = false;
        if (MatchSet(pattern, p, name[n], next, matched)) {
          if (matched) {
            p = next;
            ++n;
            continue;
          }
        } else if (name[n] == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (pc == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    // Let the last star take one character more and try again after it.
    p = starP;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsSelected(std::string_view name, const std::vector<std::string>& patterns,
                const std::vector<std::string>& exclusions) {
  bool chosen = patterns.empty();
  for (const std::string& pattern : patterns) {
    if (MatchesPattern(pattern, name)) {
      chosen = true;
      break;
    }
  }
  if (!chosen) return false;
  for (const std::string& exclusion : exclusions) {
    if (MatchesPattern(exclusion, name)) return false;
  }
  return true;
}

}  // namespace ziptool
