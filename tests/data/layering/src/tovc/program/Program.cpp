// Layering fixture: the program's entry may include every library and every folder of its own.
#include "packdata/PackReader.h"
#include "session/FileConversionSession.h"
#include "support/Log.h"
#include "tovc/TovcArgs.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/files/FileCommands.h"
#include "tovc/mcp/McpServer.h"
