/*
 * Checks the settings object's values and the signals it sends when they change. A recorder
 * connected to the object turns its signals into a list of texts, so tests can compare both which
 * properties were announced and in what order. The remaining tests read values derived from the
 * stored texts, above all what happens when a text is not recognized. Each test starts from a new
 * settings object and relies on its defaults.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

#include "desktop/core/AppSettings.h"
#include "geodata/CoordRef.h"

namespace {

using desktop::AppSettings;
using geodata::CoordRef;
using geodata::Datum;
using geodata::Zone;

// Records the announcements of one settings object, in order.
class Announcements {
 public:
  // The lambdas hold this and the connections have no context object, so they last as long as the
  // settings object. Keep the recorder in place, and do not change the settings once it is gone.
  explicit Announcements(AppSettings& settings) {
    QObject::connect(&settings, &AppSettings::propertyChanging,
                     [this](const QString& name) { events.push_back("changing " + name.toStdString()); });
    QObject::connect(&settings, &AppSettings::propertyChanged,
                     [this](const QString& name) { events.push_back("changed " + name.toStdString()); });
    QObject::connect(&settings, &AppSettings::MapSecondZoneChanged, [this] { events.push_back("MapSecondZoneChanged"); });
  }
  std::vector<std::string> Changed() const {
    std::vector<std::string> names;
    for (const std::string& event : events) {
      // The trailing space matters: it makes the prefix eight characters long, the number cut off
      // below.
      if (event.starts_with("changed ")) names.push_back(event.substr(8));
    }
    return names;
  }
  std::vector<std::string> events;
};

// Each value written here is already the default, so changing a default means changing this test.
// The last write goes by property name and must stay silent too.
TEST(AppSettingsTest, SettingTheSameValueAnnouncesNothing) {
  AppSettings settings;
  Announcements seen(settings);
  settings.SetCoordinateDisplayMode("DMS");
  settings.SetPos2JgdVersion(std::nullopt);  // stores "", the default
  settings.SetMapMaxItems(512);
  settings.SetWriteSidecar(true);
  settings.SetLastFolder(std::nullopt);
  settings.setProperty("Theme", QVariant(QStringLiteral("Default")));
  EXPECT_TRUE(seen.events.empty());
}

TEST(AppSettingsTest, AChangeIsAnnouncedBeforeAndAfter) {
  AppSettings settings;
  Announcements seen(settings);
  settings.SetMapSecondZone("jp:9");
  EXPECT_EQ(seen.events, (std::vector<std::string>{"changing MapSecondZone", "MapSecondZoneChanged", "changed MapSecondZone"}));
  EXPECT_EQ(settings.MapSecondZone(), "jp:9");
  // The QML form goes through the same setter.
  settings.setProperty("MapMaxItems", QVariant(1024));
  EXPECT_EQ(settings.MapMaxItems(), 1024);
  EXPECT_EQ(seen.Changed().back(), "MapMaxItems");
}

// The datum starts as JGD2011, so the first block changes only the zone and the datum is not
// announced. Tokyo changes both, datum first. MapSecondRef comes last, when both of its parts are
// already in place.
TEST(AppSettingsTest, WritingMapSecondRefAnnouncesWhatChangedThenItself) {
  {
    AppSettings settings;
    Announcements seen(settings);
    settings.SetMapSecondRef(CoordRef(Datum::Jgd2011, Zone::Jp(9)));
    EXPECT_EQ(seen.Changed(), (std::vector<std::string>{"MapSecondZone", "MapSecondRef"}));
  }
  {
    AppSettings settings;
    Announcements seen(settings);
    settings.SetMapSecondRef(CoordRef(Datum::Tokyo, Zone::Jp(9)));
    EXPECT_EQ(seen.Changed(), (std::vector<std::string>{"MapSecondDatum", "MapSecondZone", "MapSecondRef"}));
    EXPECT_EQ(settings.MapSecondDatum(), "tokyo");
    EXPECT_EQ(settings.MapSecondZone(), "jp:9");
  }
}

// Datum and zone fall back separately. "utm:54" is dropped but Tokyo stays; "xyz" becomes JGD2011
// but zone 9 stays; "jp:20" is dropped and WGS 84 stays. No bad text makes the read fail.
TEST(AppSettingsTest, MapSecondRefReadsWhatTheTextsAllow) {
  AppSettings settings;
  EXPECT_EQ(settings.MapSecondRef(), CoordRef(Datum::Jgd2011));
  settings.SetMapSecondDatum("tokyo");
  settings.SetMapSecondZone("utm:54");
  EXPECT_EQ(settings.MapSecondRef(), CoordRef(Datum::Tokyo));
  settings.SetMapSecondDatum("xyz");
  settings.SetMapSecondZone("jp:9");
  EXPECT_EQ(settings.MapSecondRef(), CoordRef(Datum::Jgd2011, Zone::Jp(9)));
  settings.SetMapSecondDatum("wgs84");
  settings.SetMapSecondZone("jp:20");
  EXPECT_EQ(settings.MapSecondRef(), CoordRef(Datum::Wgs84));
}

TEST(AppSettingsTest, DerivedValues) {
  AppSettings settings;
  EXPECT_TRUE(settings.IsDms());
  EXPECT_EQ(settings.Format(), geodata::CoordinateDisplayMode::Dms);
  EXPECT_EQ(settings.Geoid(), geodata::GeoidModel::Geoid2024);
  EXPECT_FALSE(settings.IsSimulationMode());
  EXPECT_EQ(settings.SimulationPreset().Id, "p13");
  // The match is case-sensitive: "dms" is not "DMS" and so reads as decimal.
  settings.SetCoordinateDisplayMode("dms");
  EXPECT_FALSE(settings.IsDms());
  EXPECT_EQ(settings.Format(), geodata::CoordinateDisplayMode::Decimal);
  settings.SetGeoidModel("2011");
  EXPECT_EQ(settings.Geoid(), geodata::GeoidModel::Geoid2011);
  settings.SetMapMode("simulation");
  EXPECT_TRUE(settings.IsSimulationMode());
  settings.SetSimulationPresetId("s60");
  EXPECT_EQ(settings.SimulationPreset().Name, "柏崎市（中越沖2007）");
  // An unknown preset id gives the default preset p13 again, not the s60 chosen just before.
  settings.SetSimulationPresetId("x");
  EXPECT_EQ(settings.SimulationPreset().Id, "p13");
}

}  // namespace
