// samplegen --input DIR --egm96 FILE --out DIR: writes the synthetic sample
// pack's sources and manifest (see SampleWriter.h).
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "SampleError.h"
#include "SampleWriter.h"

// Turns three order-independent flag/value pairs into one GenerateSample call, exiting 0 on
// success, 1 when generation throws and 2 on bad usage.
int main(int argc, char** argv) {
  std::string input, egm96, out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    std::string* target = a == "--input" ? &input : a == "--egm96" ? &egm96 : a == "--out" ? &out : nullptr;
    // A non-empty target means the flag is repeated: "--out a --out b" stops at the second --out.
    if (target == nullptr || i + 1 >= argc || !target->empty()) {
      std::cerr << "使い方: samplegen --input DIR --egm96 FILE --out DIR\n";
      return 2;
    }
    *target = argv[++i];
  }
  // With no arguments the loop never runs, so missing flags are caught here.
  if (input.empty() || egm96.empty() || out.empty()) {
    std::cerr << "使い方: samplegen --input DIR --egm96 FILE --out DIR\n";
    return 2;
  }
  try {
    samplegen::GenerateSample(input, egm96, out);
  } catch (const std::exception& e) {
    std::cerr << "samplegen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
