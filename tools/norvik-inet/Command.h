// The tool's command registry: each command family (one file) registers a function that
// defines its subcommands on the tool's parser (CLI11); main parses and runs the one chosen.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace norvik::tool {

/// Arguments as given (the terminal's UTF-8).
using Args = std::vector<std::string>;
/// Runs a parsed subcommand; returns the exit status. May throw (main reports the message,
/// status 1).
using CommandFn = std::function<int()>;
/// Defines a family's subcommands under the tool's parser.
using DefineFn = void (*)(CLI::App& tool);

struct Registration {
    explicit Registration(DefineFn define);
};

/// Adds the subcommand `name` under `parent`. `usage` is one line of its arguments (shown
/// with usage errors), `summary` its description. A subcommand without `run` is a group whose
/// own subcommands do the work (`url encode`).
CLI::App* AddCommand(CLI::App& parent, const char* name, const char* usage, const char* summary,
                     CommandFn run = {});

/// Replaces the action of `command` (for an action that needs the command's parser).
void SetAction(CLI::App* command, CommandFn run);

/// Names what `option`'s value is, for the message when it is missing ("--to needs a charset
/// name"). Returns the option.
CLI::Option* Needs(CLI::Option* option, const char* what);

/// The tool's bash completion script, from its parser.
std::string BashCompletion(const CLI::App& tool);

/// The help as help2man reads it: usage, options, then every command with its options.
std::string ManHelp(const CLI::App& tool);
/// A command's path below the tool ("url encode"), its usage line, whether it runs.
std::string CommandPath(const CLI::App* command);
std::string CommandUsage(const CLI::App* command);
bool CommandHasAction(const CLI::App* command);

/// Terminal text (UTF-8) to native text and back.
Chaine FromTerminal(std::string_view utf8);
std::string ToTerminal(const Chaine& native);

/// Usage error: prints "norvik-inet: <message>" and the usage of `command` (its path, "url
/// encode"); returns 2.
int UsageError(std::string_view command, std::string_view message);

/// Sets the interface language of the library's messages and the tool's own: "en", "fr" or
/// "de"; false for another name.
bool ChooseLanguage(std::string_view name);

/// The tool's own text in the interface language: `english` is the key, looked up in the
/// tool's table of French and Swiss German texts (a text not in it stays English); "{1}",
/// "{2}"... stand for `args`, in the order the language puts them.
std::string Tr(const char* english, std::initializer_list<std::string_view> args = {});

/// Writes `text` to standard output; throws (naming the cause) if it cannot be written.
void WriteOut(std::string_view text);
/// Flushes standard output; throws (naming the cause) if it cannot be written.
void FlushOut();

}  // namespace norvik::tool
