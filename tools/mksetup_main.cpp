// mksetup's entry: the command line goes to RunMksetup.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/mksetup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return mksetup::RunMksetup(args, std::cout, std::cerr);
  } catch (const std::exception& error) {
    // Out of memory, for one, with a payload larger than the machine holds.
    std::cerr << "mksetup: " << error.what() << '\n';
    return mksetup::ExitWriteFailed;
  }
}
