// The fields of a submitted form, read from the three forms a browser or a PDF reader posts
// (application/x-www-form-urlencoded, multipart/form-data, XFDF), and written back as XFDF.
// Bytes in, bytes out (field text is kept as the client sent it, UTF-8 as a rule). The readers
// take any input: malformed parts are skipped, never read past the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvik::tool {

struct FormField {
    std::string name;
    std::string value;  ///< for a file: its name and size, "report.txt (120 bytes)"
};

/// The fields of an url-encoded body ("a=1&b=x+y%21").
std::vector<FormField> ParseUrlEncoded(std::string_view body);
/// The boundary parameter of a multipart Content-Type; empty when there is none.
std::string BoundaryOf(std::string_view contentType);
/// The parts of a multipart/form-data body with that boundary.
std::vector<FormField> ParseMultipart(std::string_view body, std::string_view boundary);
/// The fields of an XFDF document (nested fields' names joined with ".").
std::vector<FormField> ParseXfdf(std::string_view body);
/// The fields by the Content-Type they came with; false when the type is none of the three.
bool ParseFormBody(std::string_view contentType, std::string_view body,
                   std::vector<FormField>& fields);
/// An XFDF document of the fields (UTF-8; text escaped; invalid UTF-8 replaced by U+FFFD).
std::string WriteXfdf(const std::vector<FormField>& fields);

}  // namespace norvik::tool
