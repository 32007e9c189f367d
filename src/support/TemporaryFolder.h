#pragma once
// The temporary folder that both programs share for the hand-over of "-open"
// (its files and the channel's socket): "$TMPDIR" when set and not empty,
// else "/tmp".

#include <string>

namespace support {

// The folder as an absolute path without a final "/" (except the root
// itself). A relative "$TMPDIR" is taken against the working folder, by the
// text alone; nothing needs to exist.
std::string TemporaryFolder();

}  // namespace support
