// norvik-inet: the library in a user's hands, one subcommand per job.
#include "Command.h"

#include <norvikinet/norvikinet.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>

namespace norvik::tool {

namespace {

// Builds the command tree, parses the arguments and runs the one command they choose. Registration
// stores define functions in Families; main calls them, and they add their commands through
// AddCommand, which records usage and action in Entries. After the parse, Chosen finds the deepest
// command, Leftover rejects what nobody took, and only then does the action run. Usage errors
// return 2, failures of an action 1. The registries are function-local statics, so a Registration
// made during static initialization finds its list already built.
std::vector<DefineFn>& Families()
{
    static std::vector<DefineFn> families;
    return families;
}

// An empty `run` marks a group such as `url`: it needs an operation below it and cannot run by
// itself.
struct CommandEntry {
    std::string usage;
    CommandFn run;
};

// Every subcommand's usage and action, by its parser.
std::map<const CLI::App*, CommandEntry>& Entries()
{
    static std::map<const CLI::App*, CommandEntry> entries;
    return entries;
}

// What an option needs as its value, kept in English and translated when MessageOf reports it,
// since the language may be chosen after the option was defined.
std::map<const CLI::Option*, std::string>& NeedTexts()
{
    static std::map<const CLI::Option*, std::string> texts;
    return texts;
}

// The command's path below the tool ("url encode").
std::string PathOf(const CLI::App* app)
{
    std::string path;
    // Walks from the command up to the tool and puts each name in front: "encode", then "url
    // encode". The tool has no parent, so its own name is left out and its path is empty.
    for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent())
        path = app->get_name() + (path.empty() ? "" : " ") + path;
    return path;
}

// Set by main before anything is parsed. While it is null, FindCommand finds nothing and
// UsageError prints its general hint.
const CLI::App* g_tool = nullptr;

const CLI::App* SubcommandNamed(const CLI::App* app, const std::string& name)
{
    // The filter that accepts everything makes CLI11 list all defined subcommands; without a
    // filter it would list just those the arguments chose.
    for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; }))
        if (sub->check_name(name)) return sub;
    return nullptr;
}

const CLI::App* FindCommand(std::string_view path)
{
    // The reverse of PathOf: "url encode" goes from the tool to `url` to `encode`. An empty path
    // gives the tool itself, an unknown word gives null and ends the loop.
    const CLI::App* app = g_tool;
    std::size_t start = 0;
    while (app != nullptr && start < path.size()) {
        std::size_t end = path.find(' ', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string name(path.substr(start, end - start));
        app = SubcommandNamed(app, name);
        start = end + 1;
    }
    return app;
}

}  // namespace

Registration::Registration(DefineFn define)
{
    Families().push_back(define);
}

CLI::App* AddCommand(CLI::App& parent, const char* name, const char* usage, const char* summary,
                     CommandFn run)
{
    CLI::App* app = parent.add_subcommand(name, summary);
    // Unknown arguments are reported by main, in the tool's words and with the usage line.
    app->allow_extras();
    // The parser's address is the key, so an entry is of use as long as the command tree lives.
    Entries()[app] = CommandEntry{usage, std::move(run)};
    return app;
}

void SetAction(CLI::App* command, CommandFn run)
{
    // Replaces the action and keeps the usage text; a command without an entry gets one with an
    // empty usage.
    Entries()[command].run = std::move(run);
}

std::string CommandPath(const CLI::App* command)
{
    return PathOf(command);
}

std::string CommandUsage(const CLI::App* command)
{
    const auto entry = Entries().find(command);
    return entry != Entries().end() ? entry->second.usage : std::string();
}

bool CommandHasAction(const CLI::App* command)
{
    const auto entry = Entries().find(command);
    return entry != Entries().end() && entry->second.run;
}

CLI::Option* Needs(CLI::Option* option, const char* what)
{
    // `what` must be a key of the translation table to appear in French or German.
    NeedTexts()[option] = what;
    return option;
}

Chaine FromTerminal(std::string_view utf8)
{
    return platform::Utf8ToNative(utf8);
}

std::string ToTerminal(const Chaine& native)
{
    return platform::NativeToUtf8(native.view());
}

void WriteOut(std::string_view text)
{
    // With an item size of 1, fwrite returns a byte count, so anything below the full size is a
    // failed write. Success here may still mean buffered data; FlushOut finds the errors that come
    // later.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw std::runtime_error(Tr("writing the output: {1}", {std::strerror(errno)}));
}

void FlushOut()
{
    // Cleared so that an old error is not blamed. ferror also reports a write that failed earlier,
    // whose errno is gone by now; EIO stands in for it.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw std::runtime_error(
            Tr("writing the output: {1}", {std::strerror(errno != 0 ? errno : EIO)}));
}

// Prints the message, then the command's usage line and a hint, and returns 2 so that a caller can
// write `return UsageError(...)`. The message must already be translated.
int UsageError(std::string_view command, std::string_view message)
{
    // A string_view need not end in a zero, so its length is passed as the precision.
    std::fprintf(stderr, "norvik-inet: %.*s\n", static_cast<int>(message.size()), message.data());
    const CLI::App* app = FindCommand(command);
    // The tool has no entry of its own, so an empty path, like an unknown one, gets the general
    // hint without a usage line.
    const auto entry = app != nullptr ? Entries().find(app) : Entries().end();
    if (entry != Entries().end()) {
        const std::string path = PathOf(app);
        std::fprintf(stderr, "usage: norvik-inet %s %s\n", path.c_str(),
                     entry->second.usage.c_str());
        std::fprintf(stderr, "%s\n", Tr("Try '{1} --help'.", {"norvik-inet " + path}).c_str());
    } else {
        std::fprintf(stderr, "%s\n", Tr("Try '{1} --help'.", {"norvik-inet"}).c_str());
    }
    return 2;
}

namespace {

// The deepest subcommand the arguments chose, or the tool itself.
CLI::App* Chosen(CLI::App& tool)
{
    CLI::App* app = &tool;
    for (;;) {
        // Without a filter this lists the subcommands the arguments chose. There is at most one
        // per level, so the front is the choice.
        const auto chosen = app->get_subcommands();
        if (chosen.empty()) return app;
        app = chosen.front();
    }
}

// A parse error in the tool's words: the option that lacks its value says what it needs.
std::string MessageOf(const CLI::ParseError& e, const CLI::App& chosen)
{
    std::string text = e.what();
    const std::string required = " is required";
    // CLI11 puts the name before this ending: "--type is required" yields "--type", which goes
    // into the translated sentence. A text of another shape falls through and is returned as CLI11
    // wrote it.
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && text.size() > required.size() &&
        text.compare(text.size() - required.size(), required.size(), required) == 0)
        return Tr("{1} is required", {text.substr(0, text.size() - required.size())});
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // The option's name is what stands before the first colon.
        const std::string name = text.substr(0, text.find(':'));
        // The option may belong to a parent of the chosen command, as --lang belongs to the tool,
        // so the search goes upwards.
        for (const CLI::App* app = &chosen; app != nullptr; app = app->get_parent()) {
            const CLI::Option* option = app->get_option_no_throw(name);
            if (option == nullptr) continue;
            const auto need = NeedTexts().find(option);
            // Two translations: the need first, then the sentence around it. A bare --lang gives
            // "--lang needs a language (en, fr or de)".
            return Tr("{1} needs {2}",
                      {name, need != NeedTexts().end() ? Tr(need->second.c_str()) : Tr("a value")});
        }
    }
    return text;
}

// The first argument that no command took, as a usage error of the command it came with.
int Leftover(CLI::App& tool)
{
    // Goes from the tool down to the chosen command, so the outermost leftover is reported.
    // Returns 0 when nothing is left.
    for (CLI::App* app = &tool;; app = app->get_subcommands().front()) {
        std::vector<std::string> rest = app->remaining();
        // CLI11 keeps the "--" that ended the options among the arguments it did not use.
        std::erase(rest, std::string("--"));
        if (!rest.empty()) {
            const std::string& first = rest.front();
            // A lone "-" is not taken for an option. The tool is tested before Entries is asked,
            // because operator[] would create an entry for it. With `url` as a group, "url foo"
            // gives "unknown operation 'foo'".
            const char* what = first.size() > 1 && first[0] == '-' ? "unknown option '{1}'"
                               : app == &tool                      ? "unknown command '{1}'"
                               : !Entries()[app].run               ? "unknown operation '{1}'"
                                                                   : "unexpected argument '{1}'";
            return UsageError(PathOf(app), Tr(what, {first}));
        }
        if (app->get_subcommands().empty()) return 0;
    }
}

void DefineHelp(CLI::App& tool)
{
    // The parser writes into this list and the action reads it after DefineHelp has returned, so
    // it must be static.
    static std::vector<std::string> names;
    AddCommand(
        tool, "help", "[COMMAND [OPERATION]]",
        "show the help of a command (the tool's without one)",
        [&tool] {
            const CLI::App* app = &tool;
            for (const std::string& name : names) {
                // Each name is looked up below the one before: "help url encode" finds `url`, then
                // `encode` in it.
                app = SubcommandNamed(app, name);
                if (app == nullptr) return UsageError("help", Tr("unknown command '{1}'", {name}));
            }
            // The formatter itself: App::help would show the help of `help`, the
            // command that runs.
            const std::string path = PathOf(app);
            WriteOut(app->get_formatter()->make_help(
                app, "norvik-inet" + (path.empty() ? "" : " " + path), CLI::AppFormatMode::Normal));
            FlushOut();
            return 0;
        })
        ->add_option("COMMAND", names, "the command, and the operation of a group (url encode)");
}

// Applies --lang before anything is reported, so that even a parse error speaks it.
void PreScanLanguage(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") return;
        if (a.substr(0, 7) == "--lang=") ChooseLanguage(a.substr(7));
        // An unknown name is ignored here; the check on --lang reports it during the parse. In
        // "--lang de url", this line applies "de", and the next turn stops at "de" because it has
        // no dash.
        if (a == "--lang" && i + 1 < argc) ChooseLanguage(argv[i + 1]);
        if (a[0] != '-') return;  // the command: later arguments are its own
    }
}

}  // namespace
}  // namespace norvik::tool

int main(int argc, char** argv)
{
    using namespace norvik;
    using namespace norvik::tool;
    AppInfo::SetShortName("norvik-inet");
    AppInfo::SetName("NorvikInet command-line tool");
    // Each number gets 16 bits of its own, from the top down, and the lowest 16 stay zero. The
    // numbers are widened first, as a shift by 48 does not fit an int.
    AppInfo::SetVersion((std::uint64_t{NORVIKINET_VERSION_MAJOR} << 48) |
                        (std::uint64_t{NORVIKINET_VERSION_MINOR} << 32) |
                        (std::uint64_t{NORVIKINET_VERSION_PATCH} << 16));
    PreScanLanguage(argc, argv);

    CLI::App tool(
        "The NorvikInet library from the command line: transfer encodings, charsets, "
        "URLs and proxies, MIME bodies, HTTP status lines, NTLM and Negotiate.",
        "norvik-inet");
    g_tool = &tool;
    // Lets unknown arguments through the parse, so that Leftover can report them in the chosen
    // language.
    tool.allow_extras();
    tool.require_subcommand(0, 1);  // a command's argument never starts another command
    tool.set_version_flag("-V,--version", std::string("norvik-inet ") + NORVIKINET_VERSION_STRING,
                          "print the version and exit");
    tool.set_help_all_flag("--help-all", "print the help of every command and exit");
    std::string lang;
    tool.add_option("--lang", lang,
                    "the interface language of messages: en, fr or de (default: from LC_ALL, "
                    "LC_MESSAGES or LANG)")
        ->check(
            [](const std::string& value) {
                // CLI11 takes an empty string as valid. The check also applies the language, as a
                // side effect of the test.
                return ChooseLanguage(value) ? std::string()
                                             : Tr("unknown language '{1}' (en, fr or de)", {value});
            },
            "en|fr|de");
    Needs(tool.get_option("--lang"), "a language (en, fr or de)");
    tool.get_formatter()->label("Usage", "usage");
    tool.get_formatter()->label("SUBCOMMAND", "COMMAND");
    // For the build, which installs the completion and the man page.
    bool completion = false;
    // An empty group name keeps the flag out of the help.
    tool.add_flag("--bash-completion", completion, "print the bash completion script")->group("");
    bool manHelp = false;
    tool.add_flag("--help-man", manHelp, "print the help for help2man")->group("");
    tool.footer(
        "Run 'norvik-inet COMMAND --help' or 'norvik-inet help COMMAND' for a command's "
        "options. Arguments and output are the terminal's UTF-8; '--' ends the options.");
    DefineHelp(tool);
    // Must come before the loop over Entries, which tells groups from commands by their empty
    // action; a define function may still set one.
    for (DefineFn define : Families()) define(tool);
    // Groups take one operation, like the tool one command.
    for (auto& [app, entry] : Entries())
        if (!entry.run) const_cast<CLI::App*>(app)->require_subcommand(0, 1);

    try {
        tool.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --help-all, --version
        const int status = tool.exit(e);
        // Help and version text may still be buffered; the flush makes a full disk or closed
        // output show up as status 1 instead of success.
        std::cout.flush();
        if (!std::cout) {
            std::fprintf(
                stderr, "norvik-inet: %s\n",
                Tr("writing the output: {1}", {std::strerror(errno != 0 ? errno : EIO)}).c_str());
            return 1;
        }
        return status;
    } catch (const CLI::ParseError& e) {
        // The usage line shown is that of the deepest command the parse had entered when it
        // failed.
        const CLI::App& chosen = *Chosen(tool);
        return UsageError(PathOf(&chosen), MessageOf(e, chosen));
    }

    // These flags work without a command, so they are served before a missing one is reported.
    if (completion || manHelp) {
        WriteOut(completion ? BashCompletion(tool) : ManHelp(tool));
        FlushOut();
        return 0;
    }
    CLI::App& chosen = *Chosen(tool);
    // Checked before the case without a command: "norvik-inet foo" names the unknown command
    // instead of printing the whole help.
    if (const int status = Leftover(tool)) return status;
    if (&chosen == &tool) {
        std::fprintf(stderr, "%s", tool.help().c_str());
        return 2;
    }
    const CommandEntry& entry = Entries()[&chosen];
    // A group was named without an operation, so there is nothing to run.
    if (!entry.run) return UsageError(PathOf(&chosen), Tr("missing operation"));
    try {
        return entry.run();
    } catch (const EInetException& e) {
        // The library's message is in its native encoding and must be converted for the terminal;
        // what() is printed as it is.
        std::fprintf(stderr, "norvik-inet: %s\n", ToTerminal(e.Message()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvik-inet: %s\n", e.what());
    }
    return 1;
}
