// Builds a form document from arbitrary bytes (memory parts, file parts of files that are not
// there, file lists; names, content types and transfer encodings of any text) and checks that
// GetContentLength announces exactly the bytes SendTo writes, with and without the header.
#include <norvikinet/mime/EMimeDoc.h>
#include <norvikinet/mime/EMimePart.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using norvik::Chaine;
using norvik::EMimePart;

Chaine Text(FuzzedDataProvider& in, std::size_t most)
{
    return Chaine(in.ConsumeRandomLengthString(most));
}

// A path in a folder that does not exist: the part is written without a body.
Chaine MissingFile(FuzzedDataProvider& in)
{
    std::string name = in.ConsumeRandomLengthString(24);
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    return Chaine("/nonexistent-norvikinet-fuzz/" + name);
}

std::size_t Written(const EMimePart& part, unsigned long flags)
{
    Chaine text;
    norvik::EInetChaineOStream out(&text);
    part.SendTo(out, flags);
    return static_cast<std::size_t>(text.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    norvik::EMimeDocFormData doc;
    if (in.ConsumeBool()) doc.SetFormDataMode(false);
    const int parts = in.ConsumeIntegralInRange(0, 8);
    for (int p = 0; p < parts && in.remaining_bytes() > 0; ++p) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                const Chaine name = Text(in, 40), type = Text(in, 40), encoding = Text(in, 20);
                doc.AddFDData(Text(in, 3000), name, type, encoding);
                break;
            }
            case 1: {
                const Chaine type = Text(in, 40), encoding = Text(in, 20);
                doc.AddData(Text(in, 3000), type, encoding);
                break;
            }
            case 2: {
                const Chaine name = Text(in, 40), type = Text(in, 40), encoding = Text(in, 20);
                doc.AddFDFile(MissingFile(in), name, type, encoding);
                break;
            }
            default: {
                norvik::EMimeDoc* list = doc.AddFDFileList(Text(in, 40));
                for (int f = in.ConsumeIntegralInRange(0, 3); f > 0; --f) {
                    const Chaine type = Text(in, 40), encoding = Text(in, 20);
                    list->AddFile(MissingFile(in), type, encoding);
                }
                break;
            }
        }
    }
    for (const unsigned long flags : {0ul, 1ul, 2ul, 3ul}) {
        const unsigned int announced = doc.GetContentLength(flags);
        if (announced == EMimePart::kUnknownLength) continue;
        if (announced != Written(doc, flags)) std::abort();
        // Leaving the body or the Content-Length lines out does not change the count.
        if (doc.GetContentLength(flags | EMimePart::kHeaderOnly) != announced ||
            doc.GetContentLength(flags | EMimePart::kNoContentLength) != announced)
            std::abort();
    }
    return 0;
}
