// The defaults of the MIME part interface.
#include <norvikinet/mime/EMimePart.h>

namespace norvik {

EMimePart::~EMimePart() = default;

bool EMimePart::IsAcceptableBoundary(const Chaine& /*boundary*/) const
{
    return true;
}

bool EMimePart::IsMultipart() const
{
    return false;
}

}  // namespace norvik
