// Layering fixture: the desktop program may include every library and Qt, but not the command line.
#include <QObject>
#include <QtCore/QString>
#include "session/FileConversionSession.h"
#include "tovc/Program.h"
