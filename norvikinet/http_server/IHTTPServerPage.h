// IHTTPServerPage: what answers a request, through a session per request (StartRequest, given
// back to EndRequest) that sees the request stage by stage (IHTTPServerFilter::IPageSession)
// and finally sends the page or the error. Pages are shared by every connection worker:
// StartRequest must be safe to call from several threads at once.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/http_server/IHTTPServerFilter.h>

namespace norvik {

class NORVIKINET_API IHTTPServerPage {
public:
    class NORVIKINET_API IPageSession : public IHTTPServerFilter::IPageSession {
    public:
        /// Writes the page into the response and sends it.
        virtual void SendPage(EHTTPSendResponse& response) = 0;
    };

    /// A page's session for one request, ended when this goes away.
    class NORVIKINET_API CManagedSession {
    public:
        explicit CManagedSession(IHTTPServerPage& page);
        ~CManagedSession();
        CManagedSession(const CManagedSession&) = delete;
        CManagedSession& operator=(const CManagedSession&) = delete;
        bool IsNull() const noexcept { return m_session == nullptr; }
        IPageSession* operator->() const noexcept { return m_session; }
        operator IPageSession*() const noexcept { return m_session; }  // NOLINT

    private:
        IHTTPServerPage& m_page;
        IPageSession* m_session;
    };

    virtual ~IHTTPServerPage();
    virtual IPageSession* StartRequest() = 0;
    virtual void EndRequest(IPageSession* session) = 0;
};

}  // namespace norvik
