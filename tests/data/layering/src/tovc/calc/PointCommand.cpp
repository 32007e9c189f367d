// Layering fixture: a command never includes the MCP server or the entry.
#include "tovc/calc/CalcCommands.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/program/Program.h"
