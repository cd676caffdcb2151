// The tool's command registry: each command file registers its subcommands with a static
// Registration, and main dispatches on the first argument.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <string>
#include <string_view>
#include <vector>

namespace norvik::tool {

/// Arguments after the command name, as given (the terminal's UTF-8).
using Args = std::vector<std::string>;
/// Returns the process exit status; may throw (main reports the message, status 1).
using CommandFn = int (*)(const Args& args);

struct CommandInfo {
    const char* name;
    const char* usage;  // one line: the arguments
    const char* summary;
    CommandFn run;
};

struct Registration {
    explicit Registration(const CommandInfo& info);
};

const std::vector<CommandInfo>& Commands();

/// Terminal text (UTF-8) to native text and back.
Chaine FromTerminal(std::string_view utf8);
std::string ToTerminal(const Chaine& native);

/// Usage error: prints "norvik-inet: <message>" and the command's usage; returns 2.
int UsageError(const char* command, std::string_view message);

}  // namespace norvik::tool
