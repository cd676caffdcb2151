// norvik-inet: the library in a user's hands, one subcommand per job.
#include "Command.h"

#include <norvikinet/norvikinet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace norvik::tool {

namespace {
std::vector<CommandInfo>& Registry()
{
    static std::vector<CommandInfo> commands;
    return commands;
}
}  // namespace

Registration::Registration(const CommandInfo& info)
{
    Registry().push_back(info);
}

const std::vector<CommandInfo>& Commands()
{
    return Registry();
}

Chaine FromTerminal(std::string_view utf8)
{
    return platform::Utf8ToNative(utf8);
}

std::string ToTerminal(const Chaine& native)
{
    return platform::NativeToUtf8(native.view());
}

int UsageError(const char* command, std::string_view message)
{
    std::fprintf(stderr, "norvik-inet: %.*s\n", static_cast<int>(message.size()), message.data());
    for (const auto& c : Commands()) {
        if (std::strcmp(c.name, command) == 0) {
            std::fprintf(stderr, "usage: norvik-inet %s %s\n", c.name, c.usage);
        }
    }
    return 2;
}

namespace {

void PrintHelp(std::FILE* out)
{
    std::fprintf(out,
                 "usage: norvik-inet [--lang fr|de] COMMAND [ARGS]\n"
                 "       norvik-inet --help | --version\n\ncommands:\n");
    auto commands = Commands();
    std::sort(commands.begin(), commands.end(), [](const CommandInfo& a, const CommandInfo& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    for (const auto& c : commands) {
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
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
    AppInfo::SetVersion((std::uint64_t{NORVIKINET_VERSION_MAJOR} << 48) |
                        (std::uint64_t{NORVIKINET_VERSION_MINOR} << 32) |
                        (std::uint64_t{NORVIKINET_VERSION_PATCH} << 16));

    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintHelp(stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("norvik-inet %s\n", NORVIKINET_VERSION_STRING);
            return 0;
        }
        if (a == "--lang" && i + 1 == argc) {
            std::fprintf(stderr, "norvik-inet: --lang needs a language (fr or de)\n");
            return 2;
        }
        if (a == "--lang") {
            const std::string_view lang = argv[i + 1];
            if (lang == "fr") {
                SetInterfaceLanguage(kLangFrench);
            } else if (lang == "de") {
                SetInterfaceLanguage(kLangSwissGerman);
            } else {
                std::fprintf(stderr, "norvik-inet: unknown language '%s' (fr or de)\n",
                             argv[i + 1]);
                return 2;
            }
            i += 2;
            continue;
        }
        std::fprintf(stderr, "norvik-inet: unknown option '%s'\n", argv[i]);
        PrintHelp(stderr);
        return 2;
    }
    if (i >= argc) {
        PrintHelp(stderr);
        return 2;
    }
    const std::string_view name = argv[i];
    for (const auto& c : Commands()) {
        if (name == c.name) {
            Args args(argv + i + 1, argv + argc);
            try {
                return c.run(args);
            } catch (const EInetException& e) {
                std::fprintf(stderr, "norvik-inet: %s\n", ToTerminal(e.Message()).c_str());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "norvik-inet: %s\n", e.what());
            }
            return 1;
        }
    }
    std::fprintf(stderr, "norvik-inet: unknown command '%s'\n", argv[i]);
    PrintHelp(stderr);
    return 2;
}
