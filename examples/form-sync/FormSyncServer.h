// FormSyncServer: the embedded server of the example. Three pages under /forms keep a PDF form
// in step with the database: GET /forms/<id>.pdf (the blank form filled with the record),
// GET /forms/<id>.xfdf and .fdf (the record's values pointing at that PDF) and
// POST /forms/<id> (the fields a reader submits, stored in one transaction). A filter refuses,
// as an intrusion, any request whose method, content type or size does not belong to them;
// remote clients are refused. Notices go to a NoticeSink on the user-interface thread. Made,
// started and stopped on that thread, like every EHTTPServer.
#pragma once

#include <norvikinet/http_server/EHTTPServer.h>

#include <string>
#include <string_view>

namespace norvik::formsync {

/// Where the server's notices go (the terminal, the dialogs); called on the user-interface
/// thread only.
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    /// The start notice, before the server listens; false cancels the start.
    virtual bool Start(unsigned short port) = 0;
    virtual void Intrusion(const sIntrusionInfos& infos) = 0;
};

struct FormSyncConfig {
    std::string databasePath;   ///< the SQLite file (created on first start)
    std::string blankFormPath;  ///< the blank AcroForm PDF
};

class FormSyncServer : public EHTTPServer {
public:
    /// The largest submission accepted; a larger Content-Length is refused (403).
    static constexpr unsigned int kMaxSubmission = 256 * 1024;

    FormSyncServer(unsigned short port, FormSyncConfig config, NoticeSink& sink);
    /// Stops first, so that the last notices reach this object's NotifyStop.
    ~FormSyncServer() override;

    bool NotifyStart() override;
    void NotifyErrorStart(int error) override;
    void NotifyIntrusion(const sIntrusionInfos& infos) override;
    /// Delivers the notices the pages posted that are still pending.
    void NotifyStop() override;

    const FormSyncConfig& Config() const noexcept { return m_config; }
    /// "http://127.0.0.1:<port>/forms/<id><suffix>", the URL a reader is given.
    std::string RecordUrl(long long id, std::string_view suffix) const;
    /// Posts an intrusion notice for a request a page refused once it had read the body
    /// (the server's own checks end with the header); delivered like the server's notices.
    /// Any thread.
    void PostBodyIntrusion(const sIntrusionInfos& infos);
    /// The errno text of the last failure to listen (empty when there was none).
    const std::string& StartError() const noexcept { return m_startError; }

private:
    FormSyncConfig m_config;
    NoticeSink& m_sink;
    std::string m_startError;
};

}  // namespace norvik::formsync
