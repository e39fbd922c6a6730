// mksetup's entry: the command line goes to RunMksetup.
#include <iostream>
#include <string>
#include <vector>

#include "tools/mksetup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return mksetup::RunMksetup(args, std::cout, std::cerr);
}
