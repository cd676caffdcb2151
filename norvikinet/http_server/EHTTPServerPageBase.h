// EHTTPServerPageBase: the base of concrete pages: the methods it allows (a request with
// another one is refused with 405) and a session base (CSessionBase) that keeps the request's
// URL, method and header and an error status, and sends files, data or the error. A concrete
// page derives from both and returns a new session of its own from AllocSession.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_server/IHTTPServerPage.h>
#include <norvikinet/mime/EHTTPStatusLine.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdint>
#include <set>

namespace norvik {

class NORVIKINET_API EHTTPServerPageBase : public IHTTPServerPage {
public:
    class NORVIKINET_API CSessionBase : public IHTTPServerPage::IPageSession {
    public:
        enum eStep : std::int32_t {
            kNew = 0,
            kURLSet = 1,
            kHeaderSet = 2,
            kFullRequestSet = 3,
            kErrorSent = 5,
        };

        explicit CSessionBase(EHTTPServerPageBase& page);
        ~CSessionBase() override;

        /// Stores the URL and method; 405 when the page does not allow the method.
        bool SetURL(const EInetURL& url, const Chaine& method) override;
        /// Keeps a pointer to the header (it belongs to the request, which outlives this).
        bool SetRequestHeader(const EHTTPHeader& header) override;
        /// A concrete session reads the body here; the base accepts.
        bool SetFullRequest(EHTTPReadRequest& request) override;
        bool IsInError() const override { return m_error != EHTTPStatusLine::OK; }
        /// The error status (HTTP/1.0, HTML unless a type is set) and the whole response.
        void SendError(EHTTPSendResponse& response) override;
        void SendPage(EHTTPSendResponse& response) override = 0;

        EHTTPServerPageBase& PageServer() const noexcept { return m_page; }
        eStep CurrentStep() const noexcept { return m_step; }
        EHTTPStatusLine::StatusCode Error() const noexcept { return m_error; }
        const EInetURL& URLRequest() const noexcept { return m_url; }
        const Chaine& MethodRequest() const noexcept { return m_method; }
        /// Null before SetRequestHeader.
        const EHTTPHeader* HeaderRequest() const noexcept { return m_header; }

    protected:
        void SetError(EHTTPStatusLine::StatusCode code) noexcept { m_error = code; }
        bool IsAllowedMethod(const Chaine& method) const { return m_page.IsAllowedMethod(method); }
        /// Sends the whole response with the file as its body (type from the file).
        void SendFile(EHTTPSendResponse& response, const Chaine& path);
        /// Sends the whole response with `data` as its body.
        void SendRawData(EHTTPSendResponse& response, const Chaine& data, const Chaine& contentType,
                         const Chaine& transferEncoding);

    private:
        EHTTPServerPageBase& m_page;
        eStep m_step = kNew;
        EHTTPStatusLine::StatusCode m_error = EHTTPStatusLine::OK;
        EInetURL m_url;
        Chaine m_method;
        const EHTTPHeader* m_header = nullptr;
    };

    /// `methods`: the allowed methods, separated by commas (compared exactly); empty allows
    /// every method.
    explicit EHTTPServerPageBase(const Chaine& methods);
    ~EHTTPServerPageBase() override;

    bool IsAllowedMethod(const Chaine& method) const;

    IHTTPServerPage::IPageSession* StartRequest() override;
    void EndRequest(IHTTPServerPage::IPageSession* session) override;
    /// A new session of the concrete page.
    virtual CSessionBase* AllocSession() = 0;

private:
    std::set<Chaine> m_methods;
};

}  // namespace norvik
