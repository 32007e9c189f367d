// Layering fixture: the program may include every library.
#include "session/FileConversionSession.h"
#include "packdata/PackReader.h"
#include "support/Log.h"
