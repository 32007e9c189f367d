#pragma once
// The one factory of the screens: the shell makes every screen through it.
// The base class makes the program's own screens; tests override what they
// fake.

#include <memory>

#include "desktop/core/Screens.h"

namespace engine {
class ICoordinateTransformer;
}

namespace desktop {

class AppSettings;

// Makes the five screens over the shared settings. The base class makes the
// program's own screens; tests override what they fake.
class Screens {
 public:
  virtual ~Screens() = default;

  virtual std::unique_ptr<IConversionScreen> MakeConversion(AppSettings& settings);
  virtual std::unique_ptr<IFileConversionScreen> MakeFileConversion(AppSettings& settings,
                                                                    engine::ICoordinateTransformer& transformer);
  virtual std::unique_ptr<IMapScreen> MakeMap(AppSettings& settings);
  virtual std::unique_ptr<IInfoScreen> MakeInfo();
  virtual std::unique_ptr<ISettingsScreen> MakeSettings(AppSettings& settings);

  // The program's own screens.
  static Screens& Default();
};

}  // namespace desktop
