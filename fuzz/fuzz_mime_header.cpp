// Reads arbitrary bytes as a block of header text, then changes and writes the header; and
// as an HTTP header, through every reader of its typed lines.
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Runs one input through two header classes in turn, EMimeHeader and then EHTTPHeader, each built
// from the same text. In both halves the header is written to a string, and the run aborts if the
// length it announces differs from the length written. The first header is measured as parsed,
// before any change, and the second after its Add calls. The typed readers' results are thrown
// away: those calls only have to return.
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
        // The name was taken from the header itself, so a count of zero means that access by
        // position and lookup by name disagree. Stopping here also keeps the index below valid:
        // with three lines of one name, Get is asked for index 2.
        if (header.Count(name) == 0) std::abort();
        (void)header.Get(name, header.Count(name) - 1);
    }
    if (header.Size() > 0) {
        header.Add(header[header.Size() - 1]);  // a line of its own, while the lines grow
        // Held in a Chaine of its own, not by reference, because the line it came from is about to
        // be changed and removed.
        const Chaine first = header[0u].Name();
        header.SetValue(first, Chaine("v"));
        header.Remove(first);
        // Holds only if Remove takes every line of that name, however many the input had.
        if (header.Exist(first)) std::abort();
    }

    EHTTPHeader http(text);
    (void)http.Allow();
    (void)http.Authorization();
    (void)http.Connection();
    (void)http.ContentEncoding();
    (void)http.From();
    (void)http.ContentLength();
    (void)http.ContentLocation();
    (void)http.Location().AsChaine(false, false);
    (void)http.Referer();
    (void)http.SOAPAction();
    (void)http.SOAPActionURL();
    (void)http.ContentType().Charset();
    (void)http.HasContentType();
    (void)http.IsContentTypeHTML();
    (void)http.IsContentTypeXML();
    (void)http.Date();
    (void)http.Expires();
    (void)http.IfModifiedSince();
    (void)http.LastModified();
    (void)http.Host();
    (void)http.HasNoCache();
    (void)http.WWWAuthenticate();
    (void)http.ProxyAuthenticate();
    for (const char* method : {"Basic", "NTLM", "Negotiate"}) {
        (void)http.AuthenticateChallenge(Chaine(method));
        (void)http.AuthenticateRealm(Chaine(method));
        (void)http.ProxyAuthenticateChallenge(Chaine(method));
        (void)http.ProxyAuthenticateRealm(Chaine(method));
    }
    (void)http.HasBasicAuthenticate();
    (void)http.HasBasicProxyAuthenticate();
    (void)http.HasProxyAuthorization();
    (void)http.Server();
    (void)http.UserAgent();
    // Changes that read the received values first.
    http.AddAllow(Chaine("GET"));
    http.AddNoCache();
    http.AddPragma(Chaine("x"), Chaine("1"));
    http.AddServer(Chaine("n"), Chaine("1"));
    http.AddUserAgent(Chaine("n"), Chaine("1"));
    Chaine again;
    EInetChaineOStream againOut(&again);
    http.SendTo(againOut, EMimePart::kHeader);
    if (http.GetContentLength(EMimePart::kHeader) != static_cast<unsigned int>(again.GetLength()))
        std::abort();
    return 0;
}
