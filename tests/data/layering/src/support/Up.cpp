// Layering fixture: support lies below every other library.
#include "support/Text.h"
#include "geodata/Datum.h"
