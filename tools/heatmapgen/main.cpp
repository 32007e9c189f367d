/*
 * Hands the arguments after the program name to heatmapgen::Run and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "Heatmap.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return heatmapgen::Run(args, std::cout, std::cerr);
}
