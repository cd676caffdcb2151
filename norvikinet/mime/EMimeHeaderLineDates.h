// The header lines whose value is a date: Date, Expires, If-Modified-Since, Last-Modified.
// Dates are written in the RFC 1123 form in GMT («Sun, 06 Nov 1994 08:49:37 GMT») and read
// by the time stamp's parser; an unreadable value is the null stamp. Values; nothing throws.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/ETimeStamp.h>
#include <norvikinet/mime/EMimeHeaderLines.h>

namespace norvik {

/// Shared work of the date lines.
class NORVIKINET_API EMimeHeaderLineDateBase {
public:
    /// The RFC 1123 text of `stamp` in GMT; empty for the null stamp.
    static Chaine Text(const ETimeStamp& stamp);
    /// The stamp of a line's value; null when empty or unreadable.
    static ETimeStamp Read(const EMimeHeaderLine& line);
};

/// The constructors and operations of a date line.
#define NORVIKINET_DATE_HEADER_LINE(Class, HeaderName)                    \
    NORVIKINET_TYPED_HEADER_LINE(Class, HeaderName);                      \
    explicit Class(const ::norvik::ETimeStamp& stamp)                     \
        : EMimeHeaderLine(::norvik::Chaine(HeaderName ":"))               \
    {                                                                     \
        SetDate(stamp);                                                   \
    }                                                                     \
    /** The date of the value; null when empty or unreadable. */          \
    ::norvik::ETimeStamp Date() const                                     \
    {                                                                     \
        return EMimeHeaderLineDateBase::Read(*this);                      \
    }                                                                     \
    /** The value becomes the RFC 1123 date (none for the null stamp). */ \
    void SetDate(const ::norvik::ETimeStamp& stamp)                       \
    {                                                                     \
        Set(EMimeHeaderLineDateBase::Text(stamp));                        \
    }                                                                     \
    void SetNow()                                                         \
    {                                                                     \
        SetDate(::norvik::ETimeStamp::Now());                             \
    }                                                                     \
    static_assert(true)

class NORVIKINET_API EMimeHeaderLineDate : public EMimeHeaderLine {
    NORVIKINET_DATE_HEADER_LINE(EMimeHeaderLineDate, "Date");
};

class NORVIKINET_API EMimeHeaderLineExpires : public EMimeHeaderLine {
    NORVIKINET_DATE_HEADER_LINE(EMimeHeaderLineExpires, "Expires");
};

class NORVIKINET_API EMimeHeaderLineIfModifiedSince : public EMimeHeaderLine {
    NORVIKINET_DATE_HEADER_LINE(EMimeHeaderLineIfModifiedSince, "If-Modified-Since");
};

class NORVIKINET_API EMimeHeaderLineLastModified : public EMimeHeaderLine {
    NORVIKINET_DATE_HEADER_LINE(EMimeHeaderLineLastModified, "Last-Modified");
};

}  // namespace norvik
