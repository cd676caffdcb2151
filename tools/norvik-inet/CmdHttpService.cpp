// get --service, post --service: the same requests through the service client
// (EWinHTTPClient on libcurl), so that https works from the command line: a CA file with
// --cacert, the proxies of the environment (or libproxy's) by default, Basic, NTLM and
// Negotiate credentials given to the service, the progress bar and the exit statuses of the
// socket client's commands.
#include "Command.h"
#include "HttpCommon.h"

#include <norvikinet/http_client/EWinHTTPClient.h>
#include <norvikinet/mime/EHTTP.h>
#include <norvikinet/mime/EMimePart.h>
#include <norvikinet/platform/HttpService.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvik::tool {
namespace {

// Forwards the request body to the service's stream and draws the bar.
class ProgressOStream : public EInetOStream {
public:
    // Both the target stream and the bar are held by reference, so they must outlive this object;
    // Send creates it in a block nested inside the life of the service's stream.
    ProgressOStream(EWinHTTPRequestOStream& target, ProgressBar& bar)
        : EInetOStream(target.GetEncoding()), m_target(target), m_bar(bar)
    {
    }

protected:
    bool Write(const unsigned char* data, unsigned int size) override
    {
        // The view carries its size, so zero bytes in a binary body do not cut it short. The count
        // grows after Send returns, so a send that throws is not drawn as done.
        m_target.Send(std::string_view(reinterpret_cast<const char*>(data), size));
        m_done += size;
        m_bar.Draw(true, m_done, m_target.Length());
        return true;
    }

private:
    EWinHTTPRequestOStream& m_target;
    ProgressBar& m_bar;
    std::uint64_t m_done = 0;
};

// Credentials, trust and time-outs of the current request.
void Prepare(EWinHTTPClient& client, const HttpOptions& o, bool sameServer)
{
    EWinHTTPRequest& request = *client.Request();
    // The option is multiplied for the client: a timeout of 30 is passed as 30000.
    client.SetTimeOut(o.timeout * 1000);
    if (!o.cacert.empty()) request.SetOption(platform::kHttpOptionCaFile, FromTerminal(o.cacert));
    Chaine user, password;
    // When a redirect has led to another host or port, the pair stays empty: the --user password
    // is not handed to that server, and the Basic branch below is skipped.
    if (sameServer) SplitAt(o.user, ':', user, password);
    // Negotiate may run with an empty user, which is why this branch does not test it; RunService
    // insists on --user for --ntlm alone.
    if (o.negotiate)
        request.SetCredentials(platform::kHttpAuthTargetServer, platform::kHttpAuthNegotiate, user,
                               password);
    else if (o.ntlm)
        request.SetCredentials(platform::kHttpAuthTargetServer, platform::kHttpAuthNtlm, user,
                               password);
    else if (!user.IsEmpty())
        request.SetCredentials(platform::kHttpAuthTargetServer, platform::kHttpAuthBasic, user,
                               password);
    // The two strings are reused for the proxy's pair. RunService has already refused a malformed
    // --proxy-user, so false here means that none was given. The proxy's credentials do not depend
    // on sameServer.
    if (SplitAt(o.proxyUser, ':', user, password))
        request.SetCredentials(platform::kHttpAuthTargetProxy, platform::kHttpAuthBasic, user,
                               password);
}

// Sends the request with its document, drawing the upload.
void Send(EWinHTTPClient& client, ProgressBar& bar)
{
    EMimeDocFormData& doc = client.ReqDoc();
    std::uint64_t length = doc.GetContentLength(2);
    if (length == EMimePart::kUnknownLength) {
        // A dry run into a counting stream finds the length, which must be known before the
        // sending stream is opened. The document is then written twice, so the encoding and the
        // SendTo argument must match the real run below, or the announced length would be wrong.
        EInetComputeSizeOStream size(EInetEncodedBuffer::eWindows1252);
        doc.SendTo(size, 0);
        length = size.Size(true);
    }
    CSendWinHTTPClient send(&client, length, EInetEncodedBuffer::eWindows1252);
    // A request without a body writes nothing, but the sending object above is still created for
    // it, because RunService goes on to read the reply.
    if (length != 0) {
        ProgressOStream out(send.Stream(), bar);
        doc.SendTo(out, 0);
    }
}

// The reply body into `path` (stdout when empty), drawing the download.
void Receive(EWinHTTPClient& client, const std::string& path, ProgressBar& bar)
{
    // `body` refers to a stream inside `recv`, so `recv` has to stay alive for the whole function.
    // The stream gives the length, while the bytes are read from the request itself.
    CRecvWinHTTPClient recv(&client);
    EWinHTTPRequestIStream& body = recv.Stream();
    const std::uint64_t total =
        body.Length() == EWinHTTPRequestIStream::kUnknownLength ? 0 : body.Length();
    std::ofstream file;
    if (!path.empty()) {
        // RunService comes here after a success status, so an error reply or an unfollowed
        // redirect leaves an existing output file as it was.
        file.open(path, std::ios::binary | std::ios::trunc);
        if (!file) throw std::runtime_error("cannot create " + path);
    }
    std::vector<char> buffer(256 * 1024);
    std::uint64_t done = 0;
    for (;;) {
        const unsigned long got = client.Request()->ReadData(buffer.data(), buffer.size());
        if (got == 0) break;
        done += got;
        if (path.empty())
            WriteOut(std::string_view(buffer.data(), got));
        else if (!file.write(buffer.data(), static_cast<std::streamsize>(got)))
            throw std::runtime_error("cannot write " + path);
        bar.Draw(false, done, total);
    }
    if (path.empty()) {
        FlushOut();
    } else {
        // Buffered bytes may reach the disk as late as the close, so a full disk can show up here
        // first; the stream is tested again for that reason.
        file.close();
        if (!file) throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

// The options are checked first, then the client and its body are built once, and the loop runs
// Prepare, Send and the status test for each hop. The result is 0 after a received success reply,
// kFailStatus for a client or server error, 1 for an unfollowed redirect or another status, or the
// value of UsageError or AddRequestBody.
int RunService(const HttpOptions& o, const char* command, const Chaine& method)
{
    if (!o.carbonIn.empty() || !o.carbonOut.empty())
        return UsageError(command, "--carbon-in and --carbon-out do not go with --service");
    if (o.negotiate && o.ntlm) return UsageError(command, "--negotiate or --ntlm, not both");
    // These hold the split parts for the checks alone; Prepare splits the options again when it
    // sets the credentials.
    Chaine user, password;
    if (!o.user.empty() && !SplitAt(o.user, ':', user, password))
        return UsageError(command, "--user needs USER:PASSWORD");
    if (o.ntlm && o.user.empty()) return UsageError(command, "--ntlm needs --user USER:PASSWORD");
    if (!o.proxyUser.empty() && !SplitAt(o.proxyUser, ':', user, password))
        return UsageError(command, "--proxy-user needs USER:PASSWORD");
    EInetURL url(FromTerminal(o.url));
    if (url.IsEmpty()) return UsageError(command, "not a URL: " + o.url);

    // The environment's proxies (or libproxy's answer) unless one is given.
    EHTTPProxy proxy(false);
    if (!o.proxy.empty()) {
        // Port 0 is passed as the default so that a missing port can be told from a given one and
        // refused.
        proxy.SetServer(FromTerminal(o.proxy), 0);
        if (proxy.Port() == 0 || proxy.Server().IsEmpty())
            return UsageError(command, "--proxy needs HOST:PORT");
    }

    auto client = std::make_unique<EWinHTTPClient>(url, method, proxy);
    if (const int status = AddRequestBody(*client, o, command)) return status;

    ProgressBar bar;
    // Servers are compared with this first URL, not with the previous hop: in a chain A, B, A the
    // --user pair is used at A, withheld at B and used again at A.
    const EInetURL first = url;
    Chaine current = method;
    // The counter holds the redirects already followed. If kMaxRedirects were 2, requests would go
    // out at 0, 1 and 2, and a redirect in reply to the third would end the run.
    for (int redirects = 0;; ++redirects) {
        const bool sameServer =
            url.Server().EqualsNoCase(first.Server()) && url.Port(true) == first.Port(true);
        Prepare(*client, o, sameServer);
        Send(*client, bar);
        bar.End();
        const EHTTPStatusLine status = client->ReplyStatus();
        if (o.include) PrintHeader(status, client->ReplyHeader());
        if (status.IsRedirect()) {
            EInetURL target = client->Location();
            if (!target.IsEmpty() && target.Server().IsEmpty()) {
                // The base is the URL of the current hop, so a relative Location after a change of
                // server stays on the new server.
                EInetURL base = url;  // a relative Location
                base.MoveToRelative(target);
                target = base;
            }
            const std::string location =
                target.IsEmpty() ? std::string() : ToTerminal(target.AsChaine(false, true));
            if (o.follow && redirects < kMaxRedirects && !location.empty()) {
                // As curl -L: 303, and 301 or 302 after a POST, go on with GET and no body.
                const int code = status.Code();
                // In the other cases the method and the document are kept: a 307 after a POST
                // sends the same body again, and so does a 301 after a PUT.
                if (code == 303 || ((code == 301 || code == 302) && current.EqualsNoCase("POST"))) {
                    current = EHTTP::GET;
                    client->ReqDoc().Reset(false);
                }
                // `url` must move on before the next turn, which uses it for sameServer and as the
                // base of a relative Location.
                url = target;
                client->Reset(url, current);
                continue;
            }
            std::fprintf(stderr, "norvik-inet: %d: redirected to %s%s\n",
                         static_cast<int>(status.Code()), location.c_str(),
                         o.follow ? " (too many redirects)" : " (-L follows it)");
            return 1;
        }
        if (status.IsClientErr() || status.IsServerErr()) {
            std::fprintf(stderr, "norvik-inet: the server answered %s\n",
                         ToTerminal(status.AsChaine()).c_str());
            return kFailStatus;
        }
        if (!status.IsSuccess()) {
            std::fprintf(stderr, "norvik-inet: unexpected reply %s\n",
                         ToTerminal(status.AsChaine()).c_str());
            return 1;
        }
        Receive(*client, o.output, bar);
        bar.End();
        return 0;
    }
}

}  // namespace norvik::tool
