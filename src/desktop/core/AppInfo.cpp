/*
 * Cuts a version text into base, tag and revision and joins the pieces into the different display
 * forms. The functions with parameters do the work; those without pass in the built-in version and
 * stamp. The pieces are views into the caller's text until a result string is built.
 */
#include "desktop/core/AppInfo.h"

#include "desktop/core/BuildValues.h"

namespace desktop::AppInfo {
namespace {

// The parts of a version text: base, pre-release tag (none when absent) and
// source revision.
struct VersionParts {
  std::string_view Base;
  // Tells "1.0.0-", whose tag is empty, from "1.0.0", which has none.
  bool HasTag = false;
  std::string_view Tag;
  std::string_view Revision;
};

VersionParts Split(std::string_view version) {
  VersionParts parts;
  // The "+" is looked for first so that a dash inside the revision is not taken for a tag:
  // "1.2.0+a-b" gives base "1.2.0", no tag and revision "a-b".
  const std::size_t plus = version.find('+');
  const std::string_view head = version.substr(0, plus);
  if (plus != std::string_view::npos) parts.Revision = version.substr(plus + 1);
  const std::size_t dash = head.find('-');
  parts.Base = head.substr(0, dash);
  if (dash != std::string_view::npos) {
    parts.HasTag = true;
    parts.Tag = head.substr(dash + 1);
  }
  return parts;
}

// The last eight characters (code points) of a UTF-8 text, all of it when shorter.
std::string_view LastEight(std::string_view text) {
  std::size_t start = text.size();
  for (int count = 0; start > 0 && count < 8;) {
    --start;
    // Bytes of the form 10xxxxxx continue a character, so only first bytes are counted and the cut
    // never splits a character.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++count;
  }
  return text.substr(start);
}

std::string StampPart(std::string_view stamp) {
  return stamp.empty() ? std::string() : "（ビルド " + std::string(stamp) + "）";
}

}  // namespace

std::string ChooseVersion(std::string_view versionText, std::string_view projectVersion) {
  if (!versionText.empty()) return std::string(versionText);
  if (!projectVersion.empty()) return std::string(projectVersion);
  return "0.0.0";
}

std::string VersionString() { return ChooseVersion(BuildValues::kVersionText, BuildValues::kProjectVersion); }
std::string BuildStamp() { return std::string(BuildValues::kBuildStamp); }

std::string VersionAbout(std::string_view version, std::string_view stamp) {
  std::string text = "Version " + std::string(version.substr(0, version.find_first_of("+-")));
  if (!stamp.empty()) text += "  (build " + std::string(stamp) + ")";
  return text;
}

std::string StageAndCommit(std::string_view version) {
  const VersionParts parts = Split(version);
  std::string text;
  // Goes by HasTag, not by the tag's text, so "1.0.0-+abc" gives "・abc".
  if (parts.HasTag) text = std::string(parts.Tag);
  if (!parts.Revision.empty()) {
    if (parts.HasTag) text += "・";
    text += LastEight(parts.Revision);
  }
  return text;
}

std::string VersionShort(std::string_view version, std::string_view stamp) {
  const VersionParts parts = Split(version);
  std::string text = std::string(parts.Base) + StampPart(stamp);
  // Unlike StageAndCommit, an empty tag is left out with its separator: "1.0.0-+abc" without a
  // stamp gives "1.0.0・abc".
  if (!parts.Tag.empty()) text += "・" + std::string(parts.Tag);
  if (!parts.Revision.empty()) text += "・" + std::string(LastEight(parts.Revision));
  return text;
}

std::string BuildString(std::string_view version, std::string_view stamp) {
  return std::string(version) + StampPart(stamp);
}

// The temporary strings live until the call ends, and the result owns its text, so no view is left
// dangling.
std::string VersionAbout() { return VersionAbout(VersionString(), BuildStamp()); }
std::string StageAndCommit() { return StageAndCommit(VersionString()); }
std::string VersionShort() { return VersionShort(VersionString(), BuildStamp()); }
std::string BuildString() { return BuildString(VersionString(), BuildStamp()); }

}  // namespace desktop::AppInfo
