// Parses arbitrary bytes as one raw header line and exercises what reads its elements.
#include <norvikinet/mime/EMimeHeaderLine.h>
#include <norvikinet/mime/EMimeHeaderLineDates.h>
#include <norvikinet/mime/EMimeHeaderLineURLs.h>
#include <norvikinet/mime/EMimeHeaderLines.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Nothing is caught here, so an exception from the parser or a reader ends the run as a failure.
// Empty input is not skipped and must pass the same checks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace norvik;
    const Chaine raw(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const EMimeHeaderLine line(raw);
    Chaine written;
    EInetChaineOStream out(&written);
    // The first CR or LF must sit two bytes before the end: "A: b" with its CR LF is 6 long, so it
    // must be at 4. A break kept inside a value is found earlier and aborts.
    line.SendTo(out, 0);
    // A written line is one line: its only line break is the final one.
    if (written.view().find_first_of("\r\n") != static_cast<std::size_t>(written.GetLength()) - 2)
        std::abort();
    // Flags are 0 in both calls, so the announced length must count the final line break too.
    if (line.GetContentLength(0) != static_cast<unsigned int>(written.GetLength())) std::abort();

    const EMimeHeaderLineContentType type(line);
    (void)type.Charset();
    (void)type.Type();
    (void)type.Encoding();
    (void)line.HasValue(Chaine("close"), false);
    (void)line.HasValue(Chaine("Keep-Alive"), true);
    (void)EMimeHeaderLineDateBase::Read(line);
    (void)EMimeHeaderLineLocation(line).URL().AsChaine(false, false);
    (void)EMimeHeaderLineReferer(line).URL().AsChaine(false, true);
    const EMimeHeaderLineWWWAuthenticate auth(line);
    (void)auth.Realm();
    (void)auth.Challenge();
    (void)auth.IsNTLM();
    (void)EMimeHeaderLineContentLength(line).Length();
    (void)EMimeHeaderLineAllow(line).Methods();
    EMimeHeaderLinePragma pragma(line);
    // Added before the lookups, so that "x" is searched for among the line's own elements.
    pragma.AddPragma(Chaine("x"), Chaine("1"));
    (void)pragma.HasNoCache();
    for (const char* name : {"x", "no-cache", "charset", ""}) (void)pragma.Pragma(Chaine(name));
    // Writing and reading back gives the same elements.
    const EMimeHeaderLine again(line.AsChaine());
    // Only the number of elements is compared, not their text.
    if (again.Values().GetSize() != line.Values().GetSize()) std::abort();
    return 0;
}
