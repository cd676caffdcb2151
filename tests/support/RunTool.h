// Runs the norvik-inet tool in a child process with arguments and stdin, capturing its
// stdout, stderr and exit status; for the tool's tests and the interop tests that drive it.
#pragma once

#include <string>
#include <vector>

namespace norvik::test {

struct ToolResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

/// Runs `program` (default: the tool) with `args`, feeding `input` on stdin. Extra
/// environment entries ("NAME=value") are added to the current environment, replacing an
/// inherited entry of the same name.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& input = {},
                   const std::vector<std::string>& env = {}, const std::string& program = {});

}  // namespace norvik::test
