#pragma once
// Files of the pack tests: a scratch folder, whole-file reads and writes,
// and the key the build configures for packs (TOVC_PACK_KEY_FILE). Shared by
// the pack reader's tests and the tests of the pack tool and the sample
// generator.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace packtool_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pack-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the whole file, replacing what was there.
inline void WriteText(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  WriteText(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

#ifdef TOVC_PACK_KEY_FILE
// The configured key file's 64 hexadecimal digits, line end removed.
inline std::string ConfiguredKeyHex() {
  std::string hex = ReadText(TOVC_PACK_KEY_FILE);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return hex;
}

inline std::vector<std::uint8_t> ConfiguredKey() {
  const std::string hex = ConfiguredKeyHex();
  std::vector<std::uint8_t> key;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    key.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return key;
}
#endif

}  // namespace packtool_test
