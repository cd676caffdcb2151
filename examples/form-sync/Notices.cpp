// The notices as lines, and the front end that runs the library's own loop.
#include "Notices.h"

#include <norvikinet/platform/MessageLoop.h>

#include <cstdio>

namespace norvik::formsync {
namespace {

// The kinds of sIntrusionInfos::IntrusionType, in its order, with what raises each.
constexpr const char* kKinds[] = {
    "IntrusionRemote (a client of another machine)",
    "IntrusionSyntax (a malformed request line)",
    "IntrusionInvalidRequest (no such page, or a method it does not take)",
    "IntrusionInvalidReferer (a Referer of another host)",
    "IntrusionInconsistentHeader (a header or a body the page refused)",
    "IntrusionRequestTooLarge (a body above the limit)",
};

const char* KindOf(std::int32_t type)
{
    constexpr auto kCount = static_cast<std::int32_t>(sizeof kKinds / sizeof kKinds[0]);
    static_assert(kCount == sIntrusionInfos::IntrusionRequestTooLarge + 1);
    return type >= 0 && type < kCount ? kKinds[type] : "an intrusion of an unknown kind";
}

// Client text on one line: control bytes as \xNN, at most 200 bytes.
std::string Printable(std::string_view text)
{
    std::string out;
    for (const char c : text.substr(0, 200)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    if (text.size() > 200) out += "...";
    return out;
}

class TerminalFrontend : public Frontend {
public:
    bool Start(unsigned short port) override
    {
        std::printf(
            "start notice: the server starts on port %u for the PDF reader of this "
            "machine\n",
            static_cast<unsigned>(port));
        std::fflush(stdout);
        return true;
    }
    void Intrusion(const sIntrusionInfos& infos) override
    {
        std::printf("%s\n", IntrusionLine(infos).c_str());
        std::fflush(stdout);
    }
    int Run() override { return platform::MessageLoop::Current().Run(); }
    void Quit() override { platform::MessageLoop::Current().Quit(0); }
};

}  // namespace

std::string IntrusionLine(const sIntrusionInfos& infos)
{
    const std::uint32_t a = infos.AddressValue();  // network order: the first octet first
    const auto* o = reinterpret_cast<const unsigned char*>(&a);
    char address[32];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", o[0], o[1], o[2], o[3]);
    std::string line = std::string("intrusion: ") + KindOf(infos.type) + " from " + address;
    if (!infos.method.IsEmpty() || !infos.uri.IsEmpty()) {
        line += ": " + Printable(infos.method) + " " + Printable(infos.uri);
    }
    return line;
}

std::unique_ptr<Frontend> MakeTerminalFrontend()
{
    return std::make_unique<TerminalFrontend>();
}

}  // namespace norvik::formsync
