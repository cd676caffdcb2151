// Reads arbitrary bytes as a settings file: never crashes, and what it keeps survives being
// written and read again unchanged, every value found where it was.
#include <norvikinet/platform/IniDocument.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using norvik::platform::IniDocument;
    const IniDocument doc =
        IniDocument::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = doc.Serialize();
    const IniDocument back = IniDocument::Parse(text);
    if (back.Serialize() != text) std::abort();
    for (const auto& section : doc.Sections()) {
        for (const auto& [name, value] : section.values) {
            const std::string* found = back.Find(section.name, name);
            if (found == nullptr || *found != value) std::abort();
        }
    }
    return 0;
}
