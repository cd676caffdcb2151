// Fuzzes URL parsing, decoding, parameters and resolution: the input is a base URL, and after
// the first newline a relative URL resolved against it (and read again into the base's copy).
#include <norvikinet/url/EInetURL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using norvik::Chaine;
    using norvik::EInetURL;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const Chaine baseText(input.substr(0, newline));
    const Chaine relativeText(newline == std::string_view::npos ? std::string_view()
                                                                : input.substr(newline + 1));

    EInetURL base(baseText);
    (void)base.AsChaine(false, false);
    (void)base.AsChaine(true, true);
    (void)base.Path(true);
    (void)base.Protocol(true);
    (void)base.Port(true);
    (void)base.Server();
    const auto params = base.Params();
    if (params.GetSize() > 0) {
        EInetURL copy(base);
        copy.SetParam(params.GetKeyAt(0), Chaine(), false);
        copy.SetParam(relativeText, baseText, true);
        (void)copy.AsChaine(false, false);
    }

    const EInetURL relative(relativeText);
    // SetURL on a URL in use keeps nothing of its former value.
    EInetURL reused(base);
    reused.SetURL(relativeText);
    if (reused.AsChaine(false, false) != relative.AsChaine(false, false) ||
        reused.Path(true) != relative.Path(true) || reused.Port(true) != relative.Port(true))
        std::abort();
    (void)(base == relative);
    base.MoveToRelative(relative);
    (void)base.AsChaine(false, false);
    (void)base.Path(true);

    // Decoding any text is safe, and decoding gives back whatever was encoded.
    (void)EInetURL::Decode(baseText);
    if (EInetURL::Decode(EInetURL::Encode(baseText, false)) != baseText) std::abort();
    return 0;
}
