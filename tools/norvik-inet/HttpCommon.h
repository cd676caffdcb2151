// What get and post share between the socket client and the service client: their options,
// the progress bar, and the reply written out.
#pragma once

#include "Command.h"

#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_client/EHTTPClient.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/streams/EInetIStream.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace norvik::tool {

inline constexpr int kFailStatus = 22;  // curl --fail
inline constexpr int kMaxRedirects = 10;
inline constexpr unsigned int kDefaultTimeoutSeconds = EHTTPClient::kDefaultTimeout;

struct HttpOptions {
    std::string url;
    std::string output;
    std::string proxy;
    std::string user;
    std::string proxyUser;
    bool negotiate = false;
    bool ntlm = false;
    std::string carbonIn;
    std::string carbonOut;
    bool include = false;
    unsigned int timeout = kDefaultTimeoutSeconds;
    bool follow = false;
    // --service: through the platform HTTP service (libcurl), with TLS
    bool service = false;
    std::string cacert;
    // post
    std::vector<std::string> fields;
    std::vector<std::string> files;
    std::string dataFile;
    std::string type;
};

/// "a:b" split at its first `c`; false without one.
bool SplitAt(const std::string& text, char c, Chaine& first, Chaine& second);
/// A byte count for people: "512 B", "12.5 KiB", "300.0 MiB".
std::string Size(std::uint64_t bytes);
/// The status line and header on stderr (-i).
void PrintHeader(const EHTTPStatusLine& status, const EHTTPHeader& header);
/// Writes a reply body to stdout.
void BodyToStdout(EInetIStream& in);

/// The transfer's progress on stderr, drawn only when stderr is a terminal, at most ten
/// times a second and at the end.
class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar() { End(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    /// `sending` for the request body, else the reply body; `total` 0 when unknown.
    void Draw(bool sending, std::uint64_t done, std::uint64_t total);
    /// Ends the drawn line.
    void End();

private:
    bool m_enabled;
    bool m_drawn = false;
    int m_phase = -1;
    std::uint64_t m_last = 0;
    std::chrono::steady_clock::time_point m_start{};
    std::chrono::steady_clock::time_point m_drawnAt{};
};

/// Adds the body the options name to the client's request document: --data-file alone, or
/// the form of --field and --file. Returns a usage error's status, or 0.
template <class Client>
int AddRequestBody(Client& client, const HttpOptions& o, const char* command)
{
    if (!o.dataFile.empty()) {
        if (!o.fields.empty() || !o.files.empty())
            return UsageError(command, "--data-file goes alone, without --field or --file");
        client.AddReqDocFile(FromTerminal(o.dataFile), FromTerminal(o.type), Chaine());
    } else if (!o.fields.empty() || !o.files.empty()) {
        client.SetFormDataMode(true);
        for (const std::string& f : o.fields) {
            Chaine name, value;
            if (!SplitAt(f, '=', name, value)) return UsageError(command, "--field needs N=V");
            client.AddReqFormData(value, name, Chaine(), Chaine());
        }
        for (const std::string& f : o.files) {
            Chaine name, path;
            if (!SplitAt(f, '=', name, path)) return UsageError(command, "--file needs N=PATH");
            client.AddReqFormDataFile(path, name, Chaine(), Chaine());
        }
    }
    return 0;
}

/// get and post through the service client (--service).
int RunService(const HttpOptions& o, const char* command, const Chaine& method);

}  // namespace norvik::tool
