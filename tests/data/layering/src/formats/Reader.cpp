// Layering fixture: formats and the engine are side by side, neither below the other.
#include "formats/GeoFileIO.h"
#include "geodata/GeoFeature.h"
#include "engine/VelkorTransformer.h"
#include "Local.h"
