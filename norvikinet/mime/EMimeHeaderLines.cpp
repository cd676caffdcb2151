// Operations of the typed header lines.
#include <norvikinet/mime/EMimeHeaderLines.h>

#include <norvikinet/foundation/detail/Decimal.h>
#include <norvikinet/mime/detail/TextPieces.h>
#include <norvikinet/url/EInetURL.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace norvik {

// Allow

EMimeHeaderLineAllow::EMimeHeaderLineAllow(const EHTTPMethodSet& methods)
    : EMimeHeaderLine(Chaine(DefaultName()), Chaine())
{
    SetMethods(methods);
}

// The value is cut afresh on each call, so nothing is cached: "GET, get,, PUT" yields GET and PUT,
// the empty piece being skipped and the second spelling of GET dropped by the set.
EHTTPMethodSet EMimeHeaderLineAllow::Methods() const
{
    std::vector<Chaine> methods;
    for (const Chaine& element : Values()) {
        mime_detail::ForEachPiece(element.view(), ',', " ", [&](const Chaine& piece) {
            if (!piece.IsEmpty()) methods.push_back(piece);
        });
    }
    // Sorted first (stable: the first spelling of a method is kept), so that each lands at
    // the end of the set: a line of many names would otherwise take quadratic time.
    std::stable_sort(methods.begin(), methods.end(), ChaineLessNoCase());
    EHTTPMethodSet set;
    for (const Chaine& method : methods) set.Add(method);
    return set;
}

void EMimeHeaderLineAllow::SetMethods(const EHTTPMethodSet& methods)
{
    Chaine joined;
    for (const Chaine& m : methods) {
        // CleanString works in place, so it is given a copy; the caller's set stays as it was.
        Chaine method = m;
        CleanString(method);
        // Testing the joined text instead of an index means that no separator can come before the
        // first name.
        if (!joined.IsEmpty()) joined += ", ";
        joined += method;
    }
    Set(joined);
}

// The whole value is read, changed and written again, so the line also takes on the set's order:
// adding DELETE to "PUT, GET" leaves "DELETE, GET, PUT".
void EMimeHeaderLineAllow::AddMethod(const Chaine& method)
{
    EHTTPMethodSet set = Methods();
    set.Add(method);
    SetMethods(set);
}

// Matches without regard to case, as the set does. The value is rewritten even when the method was
// not in it.
void EMimeHeaderLineAllow::RemMethod(const Chaine& method)
{
    EHTTPMethodSet set = Methods();
    set.Remove(method);
    SetMethods(set);
}

// Content-Disposition

Chaine EMimeHeaderLineContentDisposition::QuoteSafe(const Chaine& text)
{
    Chaine out;
    // A starting size only: each encoded character adds two, so a"b (3 characters) becomes a%22b
    // (5).
    out.Reserve(text.GetLength());
    for (const char c : text.view()) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                // '%' passes through as well, so a name that already holds %22 reads the same as
                // one that held a quote.
                out += c;
                break;
        }
    }
    return out;
}

EMimeHeaderLineContentDisposition& EMimeHeaderLineContentDisposition::SetFormData(
    const Chaine& name)
{
    // Elements are stored as they are, not split again: a ';' in a name stays in it.
    PTableau<Chaine> elements;
    // The disposition itself must be element 0; the parameters follow it.
    elements.Add(Chaine("form-data"));
    elements.Add("name=\"" + QuoteSafe(name) + "\"");
    Set(elements);
    return *this;
}

EMimeHeaderLineContentDisposition& EMimeHeaderLineContentDisposition::SetFile(
    const Chaine& name, const Chaine& filename)
{
    PTableau<Chaine> elements;
    elements.Add(Chaine("file"));
    elements.Add("name=\"" + QuoteSafe(name) + "\"");
    elements.Add("filename=\"" + QuoteSafe(filename) + "\"");
    Set(elements);
    return *this;
}

// Content-Length

EMimeHeaderLineContentLength::EMimeHeaderLineContentLength(std::uint64_t length)
    : EMimeHeaderLine(Chaine(DefaultName()), Chaine())
{
    SetLength(length);
}

std::uint64_t EMimeHeaderLineContentLength::ParseLength(const Chaine& text)
{
    // A signed 64-bit reading: a number beyond its range reads as the nearest limit, never
    // as the wrapped remainder (20 digits must not come out as a small length).
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
    // The limit is 2^63, one above kMax, because the lowest signed value has that magnitude. Only
    // a negative number may keep it; the next line brings a positive one down to 2^63 - 1.
    const detail::Decimal d = detail::ReadDecimal(text.view(), kMax + 1u, detail::kLikeStrtol);
    const std::uint64_t n = d.negative ? d.magnitude : std::min(d.magnitude, kMax);
    // Negation in unsigned arithmetic, which wraps by definition where negating the lowest signed
    // value would overflow. For "-1" the magnitude 1 gives ~1 + 1, all bits set; "-0" gives 0.
    return d.negative ? ~n + 1u : n;
}

std::uint64_t EMimeHeaderLineContentLength::Length() const
{
    return ParseLength(Value());
}

// The full unsigned range is written, but Length() reads no positive number above 2^63 - 1: a
// larger length comes back as that limit.
void EMimeHeaderLineContentLength::SetLength(std::uint64_t length)
{
    // The longest value has 20 digits, so to_chars cannot run out of room. It writes no
    // terminating zero, hence the length taken from the end pointer.
    char text[24];
    const char* end = std::to_chars(text, text + sizeof text, length).ptr;
    Set(Chaine(text, static_cast<int>(end - text)));
}

// Content-Type

Chaine EMimeHeaderLineContentType::Type() const
{
    return Values().IsEmpty() ? Chaine() : Values()[0];
}

Chaine EMimeHeaderLineContentType::Charset() const
{
    Chaine charset;
    FindParameter(Chaine("charset"), &charset);
    return charset;
}

EInetEncodedBuffer::eType EMimeHeaderLineContentType::Encoding() const
{
    return EInetEncodedBuffer::GetEncodingType(Charset());
}

void EMimeHeaderLineContentType::SetType(const Chaine& type, EInetEncodedBuffer::eType encoding)
{
    // An empty charset is how the other overload is told to write no charset parameter.
    SetType(type, encoding == EInetEncodedBuffer::eUndefined
                      ? Chaine()
                      : EInetEncodedBuffer::GetEncodingName(encoding));
}

void EMimeHeaderLineContentType::SetType(const Chaine& type, const Chaine& charset)
{
    // Both arguments are copied before RemoveAll, since either may refer to text held by this very
    // line.
    const Chaine t = type;
    const Chaine c = charset;
    RemoveAll();
    // The type goes in first because Type() reads element 0.
    Add(t);
    if (!c.IsEmpty()) Add(Chaine::Format("charset=\"%s\"", c.c_str()));
}

// Host

EMimeHeaderLineHost::EMimeHeaderLineHost(const Chaine& server, unsigned short port)
    : EMimeHeaderLine(Chaine(DefaultName()), Chaine())
{
    SetServer(server, port);
}

EMimeHeaderLineHost::EMimeHeaderLineHost(const EInetURL& url)
    : EMimeHeaderLine(Chaine(DefaultName()), Chaine())
{
    SetServer(url.Server(), url.Port(true));
}

void EMimeHeaderLineHost::SetServer(const Chaine& server, unsigned short port)
{
    // The whole name is compared, without regard to case: "LOCALHOST" clears the value,
    // "localhost2" does not. The port plays no part in this choice.
    if (server.IsEmpty() || server.EqualsNoCase("localhost") || server.EqualsNoCase("127.0.0.1")) {
        RemoveAll();
        return;
    }
    // The port is always written, even a scheme's usual one: "www" with 80 gives "www:80".
    Set(Chaine::Format("%s:%d", server.c_str(), static_cast<int>(port)));
}

// Pragma

Chaine EMimeHeaderLinePragma::Pragma(const Chaine& name) const
{
    Chaine value;
    FindParameter(name, &value);
    return value;
}

// The new element goes last, wherever the old one stood: with the elements a="1" and no-cache,
// setting a to 2 leaves no-cache, then a="2".
void EMimeHeaderLinePragma::AddPragma(const Chaine& name, const Chaine& value)
{
    PTableau<Chaine> kept;
    for (const Chaine& element : Values()) {
        Chaine key;
        Chaine rest;
        element.Split('=', key, rest);
        CleanString(key);
        // Only the key is cleaned for the comparison; an element that stays is kept exactly as it
        // was stored.
        if (!key.EqualsNoCase(name.view())) kept.Add(element);
    }
    if (value.IsEmpty()) {
        kept.Add(name);
    } else {
        kept.Add(name + "=\"" + value + "\"");
    }
    Set(kept);
}

}  // namespace norvik
