#pragma once
// Layering fixture: the desktop library has no files at its top level.
#include "desktop/Screens.h"
