// The fields of one form as the example keeps them: fully qualified field names ("address.city")
// and their values, both UTF-8 text, in the order they came. The readers of the three
// submission formats and the two writers a PDF reader opens are declared here; every reader
// takes outside input, is bounded (input size, nesting, number of fields) and fails with a
// short reason instead of guessing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::formsync {

struct FormField {
    std::string name;
    std::string value;
    friend bool operator==(const FormField& a, const FormField& b)
    {
        return a.name == b.name && a.value == b.value;
    }
};
using FormFields = std::vector<FormField>;

/// Bounds shared by the readers.
constexpr std::size_t kMaxFields = 1000;
constexpr std::size_t kMaxNameLength = 512;
constexpr std::size_t kMaxNesting = 32;

/// What a reader gives back: the fields, or the reason the input was refused.
struct ReadResult {
    bool ok = false;
    std::string error;
    FormFields fields;
};

/// XFDF (Adobe's XML form data): the <field>/<value> elements, nested names joined with ".".
/// A document type declaration is refused, so no entity is ever declared or fetched.
ReadResult ReadXfdf(std::string_view document);
/// FDF (the form data file of PDF): the /Fields of the catalog's /FDF dictionary, with /Kids.
ReadResult ReadFdf(std::string_view document);
/// An HTML form, application/x-www-form-urlencoded; text that is not UTF-8 is read as
/// Windows-1252, what older readers send.
ReadResult ReadUrlEncoded(std::string_view body);

/// XFDF of `fields`, its <f href> naming `pdfUrl`.
std::string WriteXfdf(const FormFields& fields, std::string_view pdfUrl);
/// FDF of `fields`, its /F naming `pdfUrl`.
std::string WriteFdf(const FormFields& fields, std::string_view pdfUrl);

/// Appends `text` as XML element content (`attribute` false) or as an attribute value in
/// double quotes: markup characters and the line ends a parser would change as references,
/// what XML 1.0 cannot hold (control characters, U+FFFE, U+FFFF, ill-formed UTF-8) as U+FFFD.
/// Also right for HTML text.
void AppendXmlText(std::string& out, std::string_view text, bool attribute);

/// True when `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);
/// UTF-8 text with every ill-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
/// Appends the UTF-8 form of `cp` (U+FFFD for a surrogate or a value past U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);
/// Decodes the code point at `i` of well-formed UTF-8 and moves `i` past it; an ill-formed
/// sequence gives U+FFFD and moves one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& i);

}  // namespace norvik::formsync
