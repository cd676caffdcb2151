// IHTTPServerFilter: a check that a page node runs on every request before its page: a
// session per request (StartRequest/EndRequest) that sees the URL and method, the header and
// the full request and may refuse each, answering with its own error. Filters are shared by
// every connection worker: StartRequest must be safe to call from several threads at once.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

namespace norvik {

class EHTTPHeader;
class EHTTPReadRequest;
class EHTTPSendResponse;
class EInetURL;

class NORVIKINET_API IHTTPServerFilter {
public:
    /// One request as a filter or a page sees it, stage by stage; false refuses it.
    class NORVIKINET_API IPageSession {
    public:
        virtual ~IPageSession();
        virtual bool SetURL(const EInetURL& url, const Chaine& method) = 0;
        virtual bool SetRequestHeader(const EHTTPHeader& header) = 0;
        virtual bool SetFullRequest(EHTTPReadRequest& request) = 0;
        virtual bool IsInError() const = 0;
        /// Writes the refusal into the response and sends it.
        virtual void SendError(EHTTPSendResponse& response) = 0;
    };

    /// A filter's session for one request, ended when this goes away.
    class NORVIKINET_API CManagedSession {
    public:
        explicit CManagedSession(IHTTPServerFilter& filter);
        ~CManagedSession();
        CManagedSession(const CManagedSession&) = delete;
        CManagedSession& operator=(const CManagedSession&) = delete;
        bool IsNull() const noexcept { return m_session == nullptr; }
        IPageSession* operator->() const noexcept { return m_session; }
        operator IPageSession*() const noexcept { return m_session; }  // NOLINT

    private:
        IHTTPServerFilter& m_filter;
        IPageSession* m_session;
    };

    /// A node that owns a filter deletes it through this destructor.
    virtual ~IHTTPServerFilter();
    /// The filter's name, its key in a node.
    virtual const Chaine& Name() = 0;
    virtual IPageSession* StartRequest() = 0;
    virtual void EndRequest(IPageSession* session) = 0;
};

}  // namespace norvik
