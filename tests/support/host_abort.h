// A host window procedure for abort tests: it answers the first progress notification between 0
// and 100 percent with 0xFFFF (the abort request) and counts the aborts it asked for in the int
// its context points to.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zqtest {

inline std::intptr_t AbortAtFirstProgress(plat::WindowHandle, std::uint32_t message, std::uintptr_t,
                                          std::intptr_t lParam, void* context) {
  auto* word = reinterpret_cast<std::uint16_t*>(lParam);
  if (message == plat::WmCommand && *word > 0 && *word < 100) {
    ++*static_cast<int*>(context);
    *word = 0xFFFF;
  }
  return 0;
}

}  // namespace zqtest
