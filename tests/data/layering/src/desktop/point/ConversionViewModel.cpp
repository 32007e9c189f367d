// Layering fixture: a screen uses the map and the kit, never another screen or the shell.
#include "desktop/fileconv/FileConversionViewModel.h"
#include "desktop/map/MapRecords.h"
#include "desktop/point/ConversionViewModel.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/ui/Theme.h"
