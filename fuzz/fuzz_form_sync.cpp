// The form-sync example's readers of what a PDF reader submits (FDF, XFDF, HTML form) on
// arbitrary input. Whatever a reader accepts is valid UTF-8, and writing it as FDF and as
// XFDF and reading that again gives the very same fields.
#include "FormFields.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace norvik::formsync;

void CheckRoundTrip(const ReadResult& read)
{
    if (!read.ok) return;
    for (const FormField& f : read.fields) {
        if (!IsUtf8(f.name) || !IsUtf8(f.value)) std::abort();
    }
    const ReadResult fdf = ReadFdf(WriteFdf(read.fields, "http://127.0.0.1/forms/1.pdf"));
    if (!fdf.ok || fdf.fields != read.fields) std::abort();
    // XML 1.0 cannot hold most control characters (they are written as U+FFFD, which may
    // take a name past its limit); text without them must come back whole.
    bool xmlText = true;
    for (const FormField& f : read.fields) {
        const std::string text = f.name + f.value;
        for (std::size_t i = 0; i < text.size();) {
            const char32_t cp = NextCodePoint(text, i);
            xmlText = xmlText && (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') &&
                      cp != 0xFFFE && cp != 0xFFFF;
        }
    }
    const ReadResult xfdf = ReadXfdf(WriteXfdf(read.fields, "http://127.0.0.1/forms/1.pdf"));
    if (xmlText && (!xfdf.ok || xfdf.fields != read.fields)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip(ReadFdf(input));
    CheckRoundTrip(ReadXfdf(input));
    CheckRoundTrip(ReadUrlEncoded(input));
    return 0;
}
