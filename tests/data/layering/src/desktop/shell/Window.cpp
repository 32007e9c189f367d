// Layering fixture: the shell may include every library but the command line, Qt and every screen.
#include <QObject>
#include <QtCore/QString>
#include "desktop/core/AppSettings.h"
#include "desktop/point/ConversionViewModel.h"
#include "session/FileConversionSession.h"
#include "tovc/program/Program.h"
