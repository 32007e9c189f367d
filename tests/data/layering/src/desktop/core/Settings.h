#pragma once
// Layering fixture: core lies below the interface kit.
#include "desktop/core/PropertyChange.h"
#include "desktop/ui/Theme.h"
