/*
 * Reports that the server cannot be used yet and returns 1.
 */
#include "tovc/McpServer.h"

#include "tovc/TovcConsole.h"

namespace tovc::McpServer {

int Run(const std::vector<std::string>&) {
  TovcConsole::Error("tovc: MCP サーバーはまだ使えません\n");
  return 1;
}

}  // namespace tovc::McpServer
