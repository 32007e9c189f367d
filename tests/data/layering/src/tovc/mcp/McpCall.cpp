// Layering fixture: the MCP server runs the commands, but only the entry includes the server.
#include "tovc/Commands.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/files/FileCommands.h"
#include "tovc/program/Program.h"
