// The header lines whose value is a URL: Location, Content-Location, Referer, SOAPAction.
// The URL is kept as one element, so that a ';' in it is not taken for a parameter; a
// Referer never carries the URL's user name and password. Values; nothing here throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/url/EInetURL.h>

namespace norvik {

/// Shared work of the URL lines.
class NORVIKINET_API EMimeHeaderLineURLBase {
public:
    /// The elements joined with ';' (a URL read from outside may have been split).
    static Chaine Joined(const EMimeHeaderLine& line);
    /// Replaces the elements with `text` as one cleaned element.
    static void Store(EMimeHeaderLine& line, const Chaine& text);
};

/// The constructors of a URL line: those of every typed line, one from a URL, and one from
/// a raw line given as a C string (which would otherwise also read as a URL). The URL's text
/// is written without its user name and password when `withoutUser` is true.
#define NORVIKINET_URL_HEADER_LINE(Class, HeaderName, withoutUser)                          \
    NORVIKINET_TYPED_HEADER_LINE(Class, HeaderName);                                        \
    explicit Class(const char* line) : EMimeHeaderLine(::norvik::Chaine(line)) {}           \
    explicit Class(const EInetURL& url) : EMimeHeaderLine(::norvik::Chaine(HeaderName ":")) \
    {                                                                                       \
        SetURL(url);                                                                        \
    }                                                                                       \
    /** The URL of the value (its elements joined again with ';'). */                       \
    EInetURL URL() const                                                                    \
    {                                                                                       \
        return EInetURL(EMimeHeaderLineURLBase::Joined(*this));                             \
    }                                                                                       \
    /** The value becomes the URL's text. */                                                \
    void SetURL(const EInetURL& url)                                                        \
    {                                                                                       \
        EMimeHeaderLineURLBase::Store(*this, url.AsChaine(false, withoutUser));             \
    }                                                                                       \
    static_assert(true)

class NORVIKINET_API EMimeHeaderLineLocation : public EMimeHeaderLine {
    NORVIKINET_URL_HEADER_LINE(EMimeHeaderLineLocation, "Location", false);
};

class NORVIKINET_API EMimeHeaderLineContentLocation : public EMimeHeaderLine {
    NORVIKINET_URL_HEADER_LINE(EMimeHeaderLineContentLocation, "Content-Location", false);
};

/// The user name and password of the URL are left out: a Referer goes to another server.
class NORVIKINET_API EMimeHeaderLineReferer : public EMimeHeaderLine {
    NORVIKINET_URL_HEADER_LINE(EMimeHeaderLineReferer, "Referer", true);
};

/// The value is the URL's text without quotes.
class NORVIKINET_API EMimeHeaderLineSOAPAction : public EMimeHeaderLine {
    NORVIKINET_URL_HEADER_LINE(EMimeHeaderLineSOAPAction, "SOAPAction", false);
};

}  // namespace norvik
