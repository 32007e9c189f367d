#pragma once
// Entries of the file and reference commands: convert and check, list, acrs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/CoordRef.h"
#include "geodata/GeoFileFormat.h"

namespace tovc {

class TovcArgs;

namespace ConvertCommand {
// shortForm: "tovc <pattern>… <format> <folder>"; check: the check command.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals, bool shortForm, bool check);

// The first format, in registry order, whose stored name equals the name
// ignoring case. With no match: none when tryOnly, otherwise a UsageException
// that lists the writable formats.
std::optional<geodata::GeoFileFormat> ParseFormat(std::string_view name, bool tryOnly);
}  // namespace ConvertCommand

namespace ListCommand {
// "tovc list formats" and "tovc list crs [--format <形式>]"; exit code 0.
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);

// Every reference offered: for each datum in value order geographic,
// jp:auto, jp:1 to jp:19, utm:auto, utm:51 to utm:56 (the Tokyo datum without
// its UTM zones); 273 in all.
std::vector<geodata::CoordRef> AllRefs();

// Whether a file of the format can be written in the reference: the
// WGS84-fixed formats only in WGS84 latitude and longitude, SIMA only in
// plane rectangular and UTM zones, every other format in every reference.
bool CanWrite(geodata::GeoFileFormat format, const geodata::CoordRef& ref);
}  // namespace ListCommand

namespace AcrsCommand {
int Run(const TovcArgs& args, const std::vector<std::string>& positionals);
}

}  // namespace tovc
