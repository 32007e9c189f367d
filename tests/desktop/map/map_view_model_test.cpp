// The map screen's view model in its first form: what the shell relies on.

#include <gtest/gtest.h>

#include <QVariant>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/AppSettings.h"
#include "desktop/map/MapRecords.h"
#include "desktop/map/MapViewModel.h"
#include "desktop/support/EventLoop.h"

namespace desktop {
namespace {

// Each test gets its own settings and view model, so a cap, message or callback set in one test
// cannot leak into the next.
class MapViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  AppSettings settings_;
  // Declared after settings_ because members are built in declaration order and this one is
  // constructed from settings_.
  MapViewModel map_{settings_};
};

TEST_F(MapViewModelTest, MaxItemsTakesOnlyTheOfferedCaps) {
  // The last four stored values are not offered caps. They fall back to 512 rather than to the
  // nearest cap: 1000 gives 512, not 1024, and 16384 gives 512, not 8192.
  const std::pair<int, int> cases[] = {{512, 512}, {1024, 1024}, {2048, 2048}, {4096, 4096}, {8192, 8192},
                                       {0, 512},   {1000, 512},  {-1024, 512}, {16384, 512}};
  for (const auto& [stored, expected] : cases) {
    // The view model already exists when the setting changes, so MaxItems has to follow later
    // writes.
    settings_.SetMapMaxItems(stored);
    EXPECT_EQ(map_.MaxItems(), expected) << stored;
  }
}

TEST_F(MapViewModelTest, APointWithoutPositionAndEmptyFileDataAreIgnored) {
  MapDisplayRequest request;
  // Latitude alone is half a position, so the request must leave the current one unset until the
  // longitude follows.
  request.Wgs84.Latitude = 35;
  map_.ShowConversionLocation(request);
  EXPECT_FALSE(map_.CurrentRequest().has_value());
  request.Wgs84.Longitude = 139;
  map_.ShowConversionLocation(request);
  EXPECT_EQ(map_.CurrentRequest(), request);

  // Data without records counts as no data, just like the null pointer after it.
  map_.ShowFileConversion(std::make_shared<ConversionMapData>());
  map_.ShowFileConversion(nullptr);
  EXPECT_EQ(map_.FileData(), nullptr);
  auto data = std::make_shared<ConversionMapData>();
  // One default record is enough to make the data worth showing.
  data->Records.emplace_back();
  map_.ShowFileConversion(data);
  // Comparing shared pointers compares addresses: the view model holds this very object, not a
  // copy.
  EXPECT_EQ(map_.FileData(), data);
}

TEST_F(MapViewModelTest, AnErrorMessageStaysFiveSecondsAndTheNewestWins) {
  map_.ShowMessage("a", true);
  EXPECT_EQ(map_.MessageMilliseconds(), 5000);
  // The second message replaces text, error flag and duration together, so the five seconds of the
  // error do not carry over.
  map_.ShowMessage("b", false);
  EXPECT_EQ(map_.Message(), "b");
  EXPECT_FALSE(map_.MessageIsError());
  EXPECT_EQ(map_.MessageMilliseconds(), 3000);
  // Reading by name goes through Qt's property system, where the text arrives as a QString.
  EXPECT_EQ(map_.property("Message").toString(), QStringLiteral("b"));
}

TEST_F(MapViewModelTest, ACommandResultReplacesTheFileDisplayAndKeepsItsExtraPinOnce) {
  auto data = std::make_shared<ConversionMapData>();
  data->Records.emplace_back();
  map_.ShowFileConversion(data);

  const MapPin spot{.Lat = 35, .Lon = 139, .Ink = MapInk::Red, .Label = "spot", .Hollow = false, .Small = false,
                    .Mark = true};
  std::vector<double> scales;
  // The builder already draws the spot pin, and it notes each scale it is called with so that the
  // calls can be counted.
  auto builder = [&scales, spot](double scale) {
    scales.push_back(scale);
    MapOverlay overlay;
    overlay.Pins.push_back(spot);
    return overlay;
  };
  map_.ShowTovc(TovcDisplay{.Title = "t", .Summary = "s", .Items = {}, .Arrows = false, .ListOnly = false,
                            .ExtraPin = spot},
                builder);
  // A command result and a file display exclude each other, so the file data is dropped.
  EXPECT_EQ(map_.FileData(), nullptr);
  ASSERT_TRUE(map_.Overlay().has_value());
  // The extra pin equals the pin from the builder and is therefore not added a second time.
  EXPECT_EQ(map_.Overlay()->Pins.size(), 1u);

  MapPin other = spot;
  // A different latitude alone makes it another pin, which is appended after the builder's own.
  other.Lat = 36;
  map_.ShowTovc(TovcDisplay{.Title = "t", .Summary = "s", .Items = {}, .Arrows = true, .ListOnly = false,
                            .ExtraPin = other},
                builder);
  ASSERT_EQ(map_.Overlay()->Pins.size(), 2u);
  EXPECT_EQ(map_.Overlay()->Pins[1], other);
  // One build per ShowTovc, at scale 1.0: the repeated Overlay() calls above reuse the result.
  EXPECT_EQ(scales, (std::vector<double>{1.0, 1.0}));
}

TEST_F(MapViewModelTest, TheMapsCommandsCallTheirCallbacksWhenSet) {
  map_.OpenFileConversion();
  map_.InspectAt(35, 139);  // unset: nothing happens
  int opened = 0;
  std::vector<std::pair<double, double>> inspected;
  map_.SetOpenFileConversion([&opened] { ++opened; });
  map_.SetInspectAt([&inspected](double lat, double lon) { inspected.emplace_back(lat, lon); });
  map_.OpenFileConversion();
  map_.InspectAt(35.5, 139.25);
  EXPECT_EQ(opened, 1);
  // Only the second call shows up, so the one made before the callback was set is not kept for
  // later.
  EXPECT_EQ(inspected, (std::vector<std::pair<double, double>>{{35.5, 139.25}}));
}

}  // namespace
}  // namespace desktop
