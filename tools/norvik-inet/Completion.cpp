// The bash completion of the tool, written from its parser so that it always names the
// commands and options the tool has. The build writes it once; `cmake --install` installs it.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <string>

namespace norvik::tool {
namespace {

// Joins the words with single spaces for compgen -W. An empty list gives an empty string, which
// the script's test for commands relies on.
std::string Join(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// One level of the tree: the words that complete after `path` (options and subcommands), and
// the options that take a value (after them bash completes file names).
void Walk(const CLI::App& app, const std::string& path, std::string& steps,
          std::string& valueOptions, std::string& words)
{
    std::vector<std::string> options;
    std::vector<std::string> commands;
    for (const CLI::Option* option : app.get_options()) {
        // Positionals have no dashed name to complete, and CLI11 marks a hidden option by an empty
        // group.
        if (option->get_positional() || option->get_group().empty()) continue;
        for (const std::string& s : option->get_snames()) {
            options.push_back("-" + s);
            // A flag expects no value, so --keep-slash adds nothing here. At the top level path is
            // empty, so an option --lang with a value adds |":--lang".
            if (option->get_expected_max() > 0) valueOptions += "|\"" + path + ":-" + s + "\"";
        }
        for (const std::string& l : option->get_lnames()) {
            options.push_back("--" + l);
            if (option->get_expected_max() > 0) valueOptions += "|\"" + path + ":--" + l + "\"";
        }
    }
    // With a filter CLI11 returns the defined subcommands; without one it returns those chosen on
    // the command line.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        commands.push_back(sub->get_name());
        const std::string subPath = path.empty() ? sub->get_name() : path + "/" + sub->get_name();
        // This pattern takes the script one level down: ":url" turns the empty path into url, then
        // "url:encode" makes it url/encode. The script must join levels with the same "/" as
        // subPath, or the later patterns would not match.
        steps += "|\"" + path + ":" + sub->get_name() + "\"";
        Walk(*sub, subPath, steps, valueOptions, words);
    }
    words += "        \"" + path + "\") options=\"" + Join(options) + "\" commands=\"" +
             Join(commands) + "\" ;;\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& tool)
{
    std::string steps;
    std::string valueOptions;
    std::string words;
    Walk(tool, "", steps, valueOptions, words);
    // Each entry begins with '|', so substr(1) drops the first one to leave a valid case pattern.
    // It throws std::out_of_range on an empty string, so the tool needs at least one subcommand
    // and one option with a value.
    return "# bash completion for norvik-inet, written by `norvik-inet --bash-completion`.\n"
           "_norvik_inet()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local path= i options= commands=\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        [[ ${COMP_WORDS[i]} == -- ]] && return 0\n"
           "        case \"$path:${COMP_WORDS[i]}\" in\n"
           "        " +
           steps.substr(1) +
           ") path=${path:+$path/}${COMP_WORDS[i]} ;;\n"
           "        esac\n"
           "    done\n"
           "    case \"$path:$prev\" in\n"
           "        " +
           valueOptions.substr(1) +
           ") return 0 ;;\n"  // a value: file names
           "    esac\n"
           "    case \"$path\" in\n" +
           words +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "    elif [[ -n $commands ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o default -F _norvik_inet norvik-inet\n";
}

}  // namespace norvik::tool

namespace norvik::tool {
namespace {

// Set by ManHelp before it calls ManCommands. CLI11 copies the parent's footer into a new
// subcommand, so only a footer that differs from this one is the command's own.
std::string g_toolFooter;

// Lists the tree depth first. A group without an action prints nothing itself but is still
// entered, so its subcommands appear under their full paths.
void ManCommands(const CLI::App& app, std::string& out)
{
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string path = CommandPath(sub);
        const std::string usage = CommandUsage(sub);
        if (CommandHasAction(sub)) {
            out += "  norvik-inet " + path + (usage.empty() ? "" : " " + usage) + "\n";
            out += "         " + sub->get_description() + ".\n";
            for (const CLI::Option* option : sub->get_options()) {
                // get_name() prefers the long name, so an option -h,--help is compared as --help.
                if (option->get_group().empty() || option->get_name() == "--help" ||
                    option->get_name() == "--help-all")
                    continue;
                std::string names;
                for (const std::string& s : option->get_snames()) names += "-" + s + ", ";
                for (const std::string& l : option->get_lnames()) names += "--" + l + ", ";
                // A positional has no dashed names. Its name gets the same ", " ending because the
                // cut below removes two characters in either case: "TEXT, " becomes "TEXT".
                if (names.empty()) names = option->get_name(true) + ", ";
                names.resize(names.size() - 2);
                if (option->get_expected_max() > 0 && !option->get_positional())
                    names += " " + option->get_type_name();
                out += "         " + names + ": " + option->get_description() + ".\n";
            }
            // A command's own notes (its footer, when it is not the tool's).
            if (sub->get_footer() != g_toolFooter) out += "         " + sub->get_footer() + "\n";
            out += "\n";
        }
        ManCommands(*sub, out);
    }
}

}  // namespace

std::string ManHelp(const CLI::App& tool)
{
    std::string out =
        "usage: norvik-inet [--lang en|fr|de] COMMAND [ARGS]\n"
        "  or:  norvik-inet help COMMAND | --help | --version\n\n" +
        tool.get_description() + "\n\n";
    std::string options =
        tool.get_formatter()->make_help(&tool, "norvik-inet", CLI::AppFormatMode::Normal);
    // The tool's options, without its description, usage and command list.
    const std::size_t start = options.find("Options:");
    // If this heading is absent, end is npos and the count exceeds the text left, so substr takes
    // the rest.
    const std::size_t end = options.find("\nSubcommands:");
    if (start != std::string::npos) out += options.substr(start, end - start) + "\n";
    out += "Commands:\n";
    g_toolFooter = tool.get_footer();
    ManCommands(tool, out);
    out += tool.get_footer() + "\n";
    return out;
}

}  // namespace norvik::tool
