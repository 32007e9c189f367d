#pragma once

// Key-derivation labels of the data pack. The reader and the pack tool both
// include this header so that packs made by the tool open in the programs.
namespace packdata::labels {

inline constexpr char kPrefix[] = "velkor-pack/2/";
inline constexpr char kDirectoryRole[] = "dir/";
inline constexpr char kSectionRole[] = "sec/";

}  // namespace packdata::labels
