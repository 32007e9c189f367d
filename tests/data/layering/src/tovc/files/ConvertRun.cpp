// Layering fixture: the file commands share with the calculation commands only through the top level.
#include "tovc/FileInputs.h"
#include "tovc/calc/SpotCommands.h"
#include "tovc/files/FileCommands.h"
