// The form-field readers of `norvik-inet serve` (url-encoded, multipart/form-data, XFDF) on
// arbitrary bodies: the first line of the input is the Content-Type, the rest the body. The
// XFDF written from whatever was read must be valid UTF-8 with one element per field.
#include "FormFields.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    const std::string_view type = input.substr(0, eol);
    const std::string_view body =
        eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);
    std::vector<norvik::tool::FormField> fields;
    for (const char* t : {"application/x-www-form-urlencoded", "application/vnd.adobe.xfdf"}) {
        norvik::tool::ParseFormBody(t, body, fields);
        norvik::tool::WriteXfdf(fields);
    }
    if (!norvik::tool::ParseFormBody(type, body, fields)) return 0;
    const std::string xfdf = norvik::tool::WriteXfdf(fields);
    // Every field's text is escaped: the document holds exactly one element per field.
    std::size_t elements = 0;
    for (std::size_t at = 0; (at = xfdf.find("<field ", at)) != std::string::npos; ++at) ++elements;
    if (elements != fields.size()) std::abort();
    // Valid UTF-8 throughout.
    for (std::size_t i = 0; i < xfdf.size();) {
        const auto b = static_cast<unsigned char>(xfdf[i]);
        std::size_t len = b < 0x80             ? 1
                          : (b & 0xE0) == 0xC0 ? 2
                          : (b & 0xF0) == 0xE0 ? 3
                          : (b & 0xF8) == 0xF0 ? 4
                                               : 0;
        if (len == 0 || i + len > xfdf.size()) std::abort();
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(xfdf[i + k]) & 0xC0) != 0x80) std::abort();
        }
        i += len;
    }
    return 0;
}
