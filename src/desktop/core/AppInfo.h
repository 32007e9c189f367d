#pragma once
// The texts made from the program's two build-time values: its version text
// (a semantic version, optionally "-" and a pre-release tag, optionally "+"
// and the source revision) and its build stamp (four numbers joined by ".",
// or empty). Both programs carry the same two values. Every function of two
// arguments is pure; the others use the built-in values.

#include <string>
#include <string_view>

namespace desktop::AppInfo {

// The version text, else the project's numeric version, else "0.0.0".
std::string ChooseVersion(std::string_view versionText, std::string_view projectVersion);

// The built-in values.
std::string VersionString();
std::string BuildStamp();

// "Version 3.1.0", then "  (build <stamp>)" when there is a stamp.
std::string VersionAbout(std::string_view version, std::string_view stamp);
// The pre-release tag (when the version has one, even empty) and the last
// eight characters of the source revision (when not empty), joined by "・".
std::string StageAndCommit(std::string_view version);
// "3.1.0（ビルド 1.2.3.4）・beta.2・89abcdef": the base version and stamp,
// then the non-empty tag and revision.
std::string VersionShort(std::string_view version, std::string_view stamp);
// The version text, then "（ビルド <stamp>）" when there is a stamp.
std::string BuildString(std::string_view version, std::string_view stamp);

std::string VersionAbout();
std::string StageAndCommit();
std::string VersionShort();
std::string BuildString();

}  // namespace desktop::AppInfo
