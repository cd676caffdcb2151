// EHTTPServerPageNode: a page made of filters and pages. Its session runs every filter's
// session in order, then the session of the page whose key (the path of its URL) the request's
// path lies at or below, compared as normalised paths without regard to case; the first
// registered match wins, else the default page, else 404. The node owns the pages and filters
// registered with the ownership flag and deletes them when they are replaced or removed and
// when it goes. Register pages and filters before the server starts: sessions read the tables
// from every worker thread without a lock.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_server/IHTTPServerFilter.h>
#include <norvikinet/http_server/IHTTPServerPage.h>
#include <norvikinet/url/EInetURL.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace norvik {

class EHTTPServerPageStaticFile;

class NORVIKINET_API EHTTPServerPageNode : public IHTTPServerPage {
public:
    /// A pointer that deletes its object when it owns it and goes or is replaced.
    template <class T>
    class AutoDeletePtr {
    public:
        AutoDeletePtr() noexcept = default;
        AutoDeletePtr(T* object, bool owned) noexcept : m_owned(owned), m_object(object) {}
        AutoDeletePtr(AutoDeletePtr&& other) noexcept
            : m_owned(std::exchange(other.m_owned, false)),
              m_object(std::exchange(other.m_object, nullptr))
        {
        }
        AutoDeletePtr& operator=(AutoDeletePtr&& other) noexcept
        {
            if (this != &other) {
                Reset();
                m_owned = std::exchange(other.m_owned, false);
                m_object = std::exchange(other.m_object, nullptr);
            }
            return *this;
        }
        ~AutoDeletePtr() { Reset(); }
        void Reset() noexcept
        {
            if (m_owned) delete m_object;
            m_owned = false;
            m_object = nullptr;
        }
        T* Get() const noexcept { return m_object; }
        bool Owned() const noexcept { return m_owned; }

    private:
        bool m_owned = false;
        T* m_object = nullptr;
    };

    /// The node's session: the filters' sessions, then the matching page's.
    class NORVIKINET_API CNodeSession : public IHTTPServerPage::IPageSession {
    public:
        explicit CNodeSession(const EHTTPServerPageNode& node);
        /// Ends the page session first, then each filter session in order.
        ~CNodeSession() override;
        bool SetURL(const EInetURL& url, const Chaine& method) override;
        bool SetRequestHeader(const EHTTPHeader& header) override;
        bool SetFullRequest(EHTTPReadRequest& request) override;
        bool IsInError() const override;
        /// 404 (HTTP/1.0) when no page matched or nothing refused; else the refusing
        /// session's own error.
        void SendError(EHTTPSendResponse& response) override;
        void SendPage(EHTTPSendResponse& response) override;

    private:
        template <class Call>
        bool Run(Call call);

        const EHTTPServerPageNode& m_node;
        std::vector<std::unique_ptr<IHTTPServerFilter::CManagedSession>> m_filterSessions;
        IHTTPServerFilter::IPageSession* m_failing = nullptr;
        // In place: every request has one.
        std::optional<IHTTPServerPage::CManagedSession> m_pageSession;
        EInetURL m_notFound;
    };

    explicit EHTTPServerPageNode(const EInetURL& baseURL);
    ~EHTTPServerPageNode() override;
    EHTTPServerPageNode(const EHTTPServerPageNode&) = delete;
    EHTTPServerPageNode& operator=(const EHTTPServerPageNode&) = delete;

    const EInetURL& BaseURL() const noexcept { return m_baseURL; }

    /// Replaces a filter of the same name (deleting it when owned), then appends `filter`.
    void AddFilter(IHTTPServerFilter* filter, bool owned);
    void RemoveFilter(const Chaine& name);
    bool HasFilter(const Chaine& name) const;

    /// Registers `page` under the path of `url`, replacing a page of the same key.
    void SetPageHandler(const EInetURL& url, IHTTPServerPage* page, bool owned);
    /// The same under the page's root URL.
    void SetPageHandler(EHTTPServerPageStaticFile* page, bool owned);
    void RemovePageHandler(const EInetURL& url);
    bool HasPageHandler(const EInetURL& url) const;
    void SetDefaultPageHandler(IHTTPServerPage* page, bool owned);
    void RemoveDefaultPageHandler();
    /// True when a default page is set.
    bool HasDefaultPageHandler() const noexcept { return m_defaultPage.Get() != nullptr; }

    IHTTPServerPage::IPageSession* StartRequest() override;
    void EndRequest(IHTTPServerPage::IPageSession* session) override;

    /// True when `path` lies at or below `key`, both taken as paths with "." and ".."
    /// resolved, '/' and '\\' both separators, compared without regard to case; a path that
    /// begins with two backslashes, or has ":\\" after its first character, matches only a
    /// key of the same kind.
    static bool IsAtOrBelow(const Chaine& path, const Chaine& key);

protected:
    /// The page for `url`: the first whose key its path lies at or below, else the default
    /// page, else null.
    IHTTPServerPage* FindPage(const EInetURL& url) const;

private:
    EInetURL m_baseURL;
    std::vector<std::pair<Chaine, AutoDeletePtr<IHTTPServerFilter>>> m_filters;
    AutoDeletePtr<IHTTPServerPage> m_defaultPage;
    std::vector<std::pair<Chaine, AutoDeletePtr<IHTTPServerPage>>> m_pages;
};

}  // namespace norvik
