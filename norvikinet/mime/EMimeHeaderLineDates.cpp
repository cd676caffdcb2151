// The date lines' shared writing and reading.
#include <norvikinet/mime/EMimeHeaderLineDates.h>

namespace norvik {

Chaine EMimeHeaderLineDateBase::Text(const ETimeStamp& stamp)
{
    return stamp.Format(ETimeStamp::kFormatRFC1123, ETimeZone::GMT());
}

ETimeStamp EMimeHeaderLineDateBase::Read(const EMimeHeaderLine& line)
{
    return ETimeStamp::Parse(line.Value().view());
}

}  // namespace norvik
