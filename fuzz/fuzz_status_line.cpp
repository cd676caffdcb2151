// Parses arbitrary bytes as a status line; a rejected line throws EInetHTTPException only.
#include <norvikinet/errors/EInetException.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/resources/MessageIds.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Hands the whole input to EHTTPStatusLine::Set and, if it is accepted, calls two readers that
// only have to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    const Chaine text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    EHTTPStatusLine status;
    try {
        status.Set(text);
    } catch (const EInetHTTPException& e) {
        // A refusal must carry this message id and leave the code at NoCode; status is declared
        // before the try so it can be checked here.
        if (e.Id() != msg::kHttpBadStatusLine || status.Code() != EHTTPStatusLine::NoCode)
            std::abort();
        return 0;
    }
    (void)status.AsChaine();
    (void)status.IsInformation();
    return 0;
}
