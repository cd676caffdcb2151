// XFDF read with expat and written by hand. The reader refuses a document type declaration
// (no entity can be declared, expanded or fetched from outside), keeps to kMaxNesting levels
// and kMaxFields fields, and takes only the elements of the XFDF namespace (or of none).
#include "FormFields.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

namespace norvik::formsync {
namespace {

constexpr std::string_view kXfdfNamespace = "http://ns.adobe.com/xfdf/";
constexpr char kNamespaceSeparator = '\x01';

struct XfdfState {
    XML_Parser parser = nullptr;
    std::string error;
    std::size_t depth = 0;
    bool sawRoot = false;
    bool inFields = false;
    std::vector<std::string> names;  // the open <field> elements
    std::vector<bool> fieldHasValue;
    bool inValue = false;
    std::size_t valueDepth = 0;
    std::string value;
    FormFields fields;

    void Fail(std::string reason)
    {
        if (error.empty()) error = std::move(reason);
        XML_StopParser(parser, XML_FALSE);
    }
};

// The local name of an element of the XFDF namespace or of none; empty for any other.
std::string_view LocalName(const XML_Char* name)
{
    const std::string_view full(name);
    const std::size_t sep = full.find(kNamespaceSeparator);
    if (sep == std::string_view::npos) return full;
    if (full.substr(0, sep) != kXfdfNamespace) return {};
    return full.substr(sep + 1);
}

std::string FullName(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += '.';
        out += n;
    }
    return out;
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto& s = *static_cast<XfdfState*>(data);
    if (++s.depth > kMaxNesting) return s.Fail("nested too deeply");
    const std::string_view local = LocalName(name);
    if (s.depth == 1) {
        if (local != "xfdf") return s.Fail("the root element is not <xfdf>");
        s.sawRoot = true;
        return;
    }
    if (s.inValue) return;  // markup inside a value is not part of its text
    if (local == "fields" && s.depth == 2) {
        s.inFields = true;
    } else if (local == "field" && s.inFields) {
        const XML_Char* fieldName = nullptr;
        for (int i = 0; attributes[i] != nullptr; i += 2) {
            if (std::strcmp(attributes[i], "name") == 0) fieldName = attributes[i + 1];
        }
        if (fieldName == nullptr || *fieldName == '\0') return s.Fail("a <field> without a name");
        s.names.emplace_back(fieldName);
        s.fieldHasValue.push_back(false);
        if (FullName(s.names).size() > kMaxNameLength) return s.Fail("a field name too long");
    } else if (local == "value" && !s.names.empty()) {
        s.inValue = true;
        s.valueDepth = s.depth;
        s.value.clear();
    }
}

void XMLCALL OnEnd(void* data, const XML_Char* name)
{
    auto& s = *static_cast<XfdfState*>(data);
    const std::size_t depth = s.depth--;
    if (s.inValue) {
        if (depth != s.valueDepth) return;
        s.inValue = false;
        const std::string full = FullName(s.names);
        // Several values (a list of several choices) are kept one a line.
        if (s.fieldHasValue.back()) {
            s.fields.back().value += '\n';
            s.fields.back().value += s.value;
            return;
        }
        if (s.fields.size() == kMaxFields) return s.Fail("too many fields");
        s.fields.push_back({full, s.value});
        s.fieldHasValue.back() = true;
        return;
    }
    const std::string_view local = LocalName(name);
    if (local == "field" && s.inFields && !s.names.empty()) {
        s.names.pop_back();
        s.fieldHasValue.pop_back();
    } else if (local == "fields" && depth == 2) {
        s.inFields = false;
    }
}

void XMLCALL OnText(void* data, const XML_Char* text, int length)
{
    auto& s = *static_cast<XfdfState*>(data);
    if (s.inValue && s.depth == s.valueDepth)
        s.value.append(text, static_cast<std::size_t>(length));
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<XfdfState*>(data)->Fail("a document type declaration");
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<XfdfState*>(data)->Fail("an entity declaration");
}

int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*)
{
    return XML_STATUS_ERROR;
}

}  // namespace

ReadResult ReadXfdf(std::string_view document)
{
    ReadResult result;
    XfdfState state;
    XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (parser == nullptr) {
        result.error = "no memory for the XML parser";
        return result;
    }
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
    XML_SetEntityDeclHandler(parser, OnEntity);
    XML_SetExternalEntityRefHandler(parser, OnExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in pieces, so that the length always fits expat's int.
    constexpr std::size_t kPiece = 1 << 20;
    bool ok = true;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(kPiece, document.size() - at);
        const bool last = at + n == document.size();
        if (XML_Parse(parser, document.data() + at, static_cast<int>(n),
                      last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        at += n;
    } while (at < document.size());
    if (!ok && state.error.empty()) {
        state.error = std::string("XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) +
                      " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    if (ok && !state.sawRoot) state.error = "no <xfdf> element";
    if (!state.error.empty()) {
        result.error = std::move(state.error);
        return result;
    }
    result.fields = std::move(state.fields);
    result.ok = true;
    return result;
}

void AppendXmlText(std::string& out, std::string_view text, bool attribute)
{
    // The characters markup would take for its own, and the line ends and tabs a parser
    // changes (in attribute values, all three).
    static constexpr struct {
        char32_t character;
        const char* reference;
        bool inAttributesOnly;
    } kReferences[] = {
        {'&', "&amp;", false},  {'<', "&lt;", false},    {'>', "&gt;", false},
        {'"', "&quot;", false}, {'\'', "&apos;", false}, {'\r', "&#xD;", false},
        {'\n', "&#xA;", true},  {'\t', "&#x9;", true},
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodePoint(text, i);
        const char* reference = nullptr;
        for (const auto& r : kReferences) {
            if (r.character == cp && (attribute || !r.inAttributesOnly)) reference = r.reference;
        }
        if (reference != nullptr) {
            out += reference;
        } else {
            const bool xmlChar =
                (cp >= 0x20 || cp == '\n' || cp == '\t') && cp != 0xFFFE && cp != 0xFFFF;
            AppendUtf8(out, xmlChar ? cp : 0xFFFD);
        }
    }
}

std::string WriteXfdf(const FormFields& fields, std::string_view pdfUrl)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n<f href=\"";
    AppendXmlText(out, pdfUrl, true);
    out += "\"/>\n<fields>\n";
    for (const FormField& f : fields) {
        out += "<field name=\"";
        AppendXmlText(out, f.name, true);
        out += "\"><value>";
        AppendXmlText(out, f.value, false);
        out += "</value></field>\n";
    }
    out += "</fields>\n</xfdf>\n";
    return out;
}

}  // namespace norvik::formsync
