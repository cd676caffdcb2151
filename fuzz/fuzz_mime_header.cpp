// Reads arbitrary bytes as a block of header text, then changes and writes the header.
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    const Chaine text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    EMimeHeader header(text);
    Chaine written;
    EInetChaineOStream out(&written);
    header.SendTo(out, EMimePart::kHeader);
    if (header.GetContentLength(EMimePart::kHeader) !=
        static_cast<unsigned int>(written.GetLength()))
        std::abort();
    for (unsigned int i = 0; i < header.Size(); ++i) {
        const Chaine name = header[i].Name();
        if (header.Count(name) == 0) std::abort();
        (void)header.Get(name, header.Count(name) - 1);
    }
    if (header.Size() > 0) {
        header.Add(header[header.Size() - 1]);  // a line of its own, while the lines grow
        const Chaine first = header[0u].Name();
        header.SetValue(first, Chaine("v"));
        header.Remove(first);
        if (header.Exist(first)) std::abort();
    }
    return 0;
}
