#pragma once
// The MCP server ("tovc mcp"): its arguments are never parsed by TovcArgs.

#include <string>
#include <vector>

namespace tovc::McpServer {

// The server's exit code.
int Run(const std::vector<std::string>& args);

}  // namespace tovc::McpServer
