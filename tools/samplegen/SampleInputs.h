#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace samplegen {

struct Office {
  std::string Name;
  double Latitude = 0;
  double Longitude = 0;
};

// One PatchJGD event of the sample and the smooth field around it.
struct SampleEvent {
  std::string Section;  // "jgdMerge2011" or "jgdMerge2024"
  std::int32_t Key = 0;
  double Latitude = 0;
  double Longitude = 0;
  double RadiusKm = 0;
  double AmplitudeM = 0;
  double AzimuthDeg = 0;
  std::string File;  // the parameter file's name
};

// One line of the test block's mesh part. Values are stored integers at the
// meshes' scale (1e-5 seconds of arc, 1e-5 m).
struct TestEntry {
  enum class Kind { All, Linear, Code, Remove, Every5x };
  std::string Section;
  std::int32_t Key = 0;
  Kind What = Kind::Code;
  std::int32_t Where = 0;  // second-level mesh, code or first-level mesh
  // Per column: a, or (a, b, c) of a + b·i + c·j for Linear.
  std::vector<std::int64_t> Values;
  int Line = 0;
};

struct TestHole {
  std::string Section;
  std::int32_t Key = 0;
  std::vector<std::int32_t> Meshes;
  std::optional<std::string> Reason;
  std::optional<std::string> Source;
};

struct TestGridNodes {
  std::string Section;
  bool NoData = false;  // else exactly 0
  std::int32_t FirstRow = 0, LastRow = 0, FirstColumn = 0, LastColumn = 0;
};

struct SampleInputs {
  std::string PackId;
  std::filesystem::path TestBlockPath;  // for messages about its lines
  std::vector<Office> Offices;
  std::vector<SampleEvent> Events;
  std::vector<TestEntry> Entries;
  std::vector<TestHole> Holes;
  std::vector<TestGridNodes> GridNodes;
};

// Reads pack-id, offices.csv, events.csv and test-block.txt from `folder`.
// Throws SampleError naming the file and line at fault.
SampleInputs ReadSampleInputs(const std::filesystem::path& folder);

}  // namespace samplegen
