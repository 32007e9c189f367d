#pragma once
// Layering fixture: no library but the desktop one may include Qt.
#include <QString>
#include <QtCore/QObject>
#include <Qstuff.h>
#include <queue>
