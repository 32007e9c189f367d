#include "tovc/OutputFile.h"

#include <filesystem>

#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "tovc/FullPath.h"
#include "tovc/TovcSandbox.h"
#include "tovc/UsageException.h"

namespace tovc::OutputFile {

void RefuseExisting(const std::string& path) {
  if (NameTaken(path)) throw UsageException(kTaken + path);
}

void Write(const std::string& path, support::BytesView bytes, support::FileSystem& layer) {
  const std::string full = FullPath(path);
  // Checked before the folders are made, so that no folder appears outside
  // the allowed ones, and after, since a folder on the way may have become
  // a link meanwhile.
  TovcSandbox::Check(full, "出力");
  std::filesystem::create_directories(support::FilePath::Parent(full));
  TovcSandbox::Check(full, "出力");
  if (!support::FileWriter::CreateNew(full, bytes, std::nullopt, layer)) {
    throw UsageException(kTaken + path);
  }
}

void Write(const std::string& path, std::string_view text, support::FileSystem& layer) {
  Write(path, support::AsBytes(text), layer);
}

}  // namespace tovc::OutputFile
