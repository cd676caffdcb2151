// IniDocument: the text of a settings file, INI-style UTF-8: "[section]" lines, "name=value"
// lines, comments starting with ';' or '#'. Section and value names compare without regard to
// ASCII case and keep their first spelling. Reading never fails: a damaged or hand-edited text
// (cut lines, binary bytes, broken section lines) keeps what is well-formed and drops the rest.
// Bytes that the format cannot hold as they are (controls, '%', ends' spaces, brackets in
// names) are written "%HH". A plain value; one thread at a time.
#pragma once

#include <norvikinet/Export.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvik::platform {

class NORVIKINET_API IniDocument {
public:
    IniDocument() = default;

    /// Reads a settings text; what cannot be read is left out.
    static IniDocument Parse(std::string_view text);
    /// The text of the document: values outside every section first, then each section in
    /// order; Parse gives the same document back.
    std::string Serialize() const;

    /// The value, or null when missing.
    const std::string* Find(std::string_view section, std::string_view name) const;
    /// Adds or replaces a value (creating its section at the end); an empty name is ignored.
    void Set(std::string_view section, std::string_view name, std::string_view value);
    /// Removes a value; false when it was missing. An emptied section stays.
    bool Remove(std::string_view section, std::string_view name);

    /// The sections in order, each with its values in order.
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
        friend bool operator==(const Section&, const Section&) = default;
    };
    const std::vector<Section>& Sections() const noexcept { return m_sections; }

    friend bool operator==(const IniDocument&, const IniDocument&) = default;

private:
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;

    std::vector<Section> m_sections;
};

}  // namespace norvik::platform
