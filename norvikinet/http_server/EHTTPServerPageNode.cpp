// The page node, its tables and its session.
#include <norvikinet/http_server/EHTTPServerPageNode.h>

#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>
#include <norvikinet/http_server/detail/PagePath.h>

#include <algorithm>

namespace norvik {

// Opens one session for each filter present now, in the order of the node's list; a filter added
// later takes no part in this request. The page session has to wait for SetURL, because the URL
// selects the page. The node is held by reference and must outlive the session.
EHTTPServerPageNode::CNodeSession::CNodeSession(const EHTTPServerPageNode& node) : m_node(node)
{
    for (const auto& [name, filter] : node.m_filters) {
        m_filterSessions.push_back(
            std::make_unique<IHTTPServerFilter::CManagedSession>(*filter.Get()));
    }
}

EHTTPServerPageNode::CNodeSession::~CNodeSession()
{
    // The page session ends before the filter sessions, so the filters' sessions span the page's
    // whole work.
    m_pageSession.reset();
    for (auto& s : m_filterSessions) s.reset();
}

// Runs `call` on each filter session, then on the page session; the first refusal is kept.
template <class Call>
bool EHTTPServerPageNode::CNodeSession::Run(Call call)
{
    for (auto& managed : m_filterSessions) {
        IHTTPServerFilter::IPageSession* s = *managed;
        if (s == nullptr) continue;
        // A session refuses either by returning false or by being in error after the call. The
        // second test matters for EHTTPServerPageBase, whose SetFullRequest returns true whatever
        // its error. The sessions after the refusing one are not called.
        if (!call(*s) || s->IsInError()) {
            m_failing = s;
            return false;
        }
    }
    // Without a page session there is nobody to record in m_failing, so SendError answers 404
    // unless an earlier refusal is recorded.
    if (!m_pageSession || m_pageSession->IsNull()) return false;
    IHTTPServerPage::IPageSession* page = *m_pageSession;
    if (!call(*page) || page->IsInError()) {
        m_failing = page;
        return false;
    }
    return true;
}

// Does not use Run, since the page session does not exist until the filters have accepted the URL
// and FindPage has chosen a page. A filter's refusal therefore comes before the 404 for an unknown
// URL, and no page session is started for a refused request.
bool EHTTPServerPageNode::CNodeSession::SetURL(const EInetURL& url, const Chaine& method)
{
    for (auto& managed : m_filterSessions) {
        IHTTPServerFilter::IPageSession* s = *managed;
        if (s == nullptr) continue;
        if (!s->SetURL(url, method) || s->IsInError()) {
            m_failing = s;
            return false;
        }
    }
    IHTTPServerPage* page = m_node.FindPage(url);
    if (page == nullptr) {
        // The stored URL doubles as the not-found flag: IsInError and SendError test whether it is
        // empty.
        m_notFound = url;
        return false;
    }
    m_pageSession.reset();
    m_pageSession.emplace(*page);
    IHTTPServerPage::IPageSession* s = *m_pageSession;
    if (s == nullptr) return false;
    if (!s->SetURL(url, method) || s->IsInError()) {
        m_failing = s;
        return false;
    }
    return true;
}

bool EHTTPServerPageNode::CNodeSession::SetRequestHeader(const EHTTPHeader& header)
{
    return Run([&](IHTTPServerFilter::IPageSession& s) { return s.SetRequestHeader(header); });
}

bool EHTTPServerPageNode::CNodeSession::SetFullRequest(EHTTPReadRequest& request)
{
    return Run([&](IHTTPServerFilter::IPageSession& s) { return s.SetFullRequest(request); });
}

bool EHTTPServerPageNode::CNodeSession::IsInError() const
{
    return !m_notFound.IsEmpty() || m_failing != nullptr;
}

void EHTTPServerPageNode::CNodeSession::SendError(EHTTPSendResponse& response)
{
    // Not found is answered by the node itself, as no page session exists to do it. Any other
    // refusal is answered by the session that made it, so a filter or page chooses its own status
    // and body.
    if (!m_notFound.IsEmpty() || m_failing == nullptr) {
        response.SetStatus(EHTTPStatusLine::NotFound, EHTTP::HTTP10, Chaine());
        response.SendAll();
        return;
    }
    m_failing->SendError(response);
}

void EHTTPServerPageNode::CNodeSession::SendPage(EHTTPSendResponse& response)
{
    if (m_pageSession && !m_pageSession->IsNull()) (*m_pageSession)->SendPage(response);
}

EHTTPServerPageNode::EHTTPServerPageNode(const EInetURL& baseURL) : m_baseURL(baseURL) {}

EHTTPServerPageNode::~EHTTPServerPageNode() = default;

void EHTTPServerPageNode::AddFilter(IHTTPServerFilter* filter, bool owned)
{
    if (filter == nullptr) return;
    // The name is read once, here, and stored beside the filter; RemoveFilter and HasFilter
    // compare that stored name and do not ask the filter again.
    const Chaine name = filter->Name();
    // A filter with the same name is replaced, not run twice. The new one goes to the end of the
    // list, so replacing a filter also changes its place in the running order.
    RemoveFilter(name);
    m_filters.emplace_back(name, AutoDeletePtr<IHTTPServerFilter>(filter, owned));
}

void EHTTPServerPageNode::RemoveFilter(const Chaine& name)
{
    std::erase_if(m_filters, [&](const auto& f) { return f.first == name; });
}

bool EHTTPServerPageNode::HasFilter(const Chaine& name) const
{
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const auto& f) { return f.first == name; });
}

void EHTTPServerPageNode::SetPageHandler(const EInetURL& url, IHTTPServerPage* page, bool owned)
{
    // Runs for a null page too, which makes setting null the same as removing the handler. A
    // replaced handler moves to the end of the list, which matters to FindPage when one key lies
    // below another.
    RemovePageHandler(url);
    if (page != nullptr)
        m_pages.emplace_back(url.Reference(), AutoDeletePtr<IHTTPServerPage>(page, owned));
}

void EHTTPServerPageNode::SetPageHandler(EHTTPServerPageStaticFile* page, bool owned)
{
    if (page != nullptr) SetPageHandler(page->RootURL(), page, owned);
}

void EHTTPServerPageNode::RemovePageHandler(const EInetURL& url)
{
    const Chaine key = url.Reference();
    // Only an entry with exactly this key goes; handlers for paths above or below it stay.
    std::erase_if(m_pages, [&](const auto& p) { return p.first == key; });
}

bool EHTTPServerPageNode::HasPageHandler(const EInetURL& url) const
{
    const Chaine key = url.Reference();
    return std::any_of(m_pages.begin(), m_pages.end(),
                       [&](const auto& p) { return p.first == key; });
}

void EHTTPServerPageNode::SetDefaultPageHandler(IHTTPServerPage* page, bool owned)
{
    // A null page leaves no default, and then FindPage returns null for an unmatched URL and the
    // request ends in 404.
    m_defaultPage = AutoDeletePtr<IHTTPServerPage>(page, owned);
}

void EHTTPServerPageNode::RemoveDefaultPageHandler()
{
    m_defaultPage.Reset();
}

IHTTPServerPage::IPageSession* EHTTPServerPageNode::StartRequest()
{
    return new CNodeSession(*this);
}

void EHTTPServerPageNode::EndRequest(IHTTPServerPage::IPageSession* session)
{
    delete session;
}

bool EHTTPServerPageNode::IsAtOrBelow(const Chaine& path, const Chaine& key)
{
    return detail::PagePath::Parse(path).IsAtOrBelow(detail::PagePath::Parse(key));
}

// The first entry, in the order of registration, whose key is the path or lies above it wins, not
// the closest one. With nested keys, the deeper one must be registered first to be reached. The
// default page is used only when no entry matches; null means that there is none either.
IHTTPServerPage* EHTTPServerPageNode::FindPage(const EInetURL& url) const
{
    const detail::PagePath path = detail::PagePath::Parse(url.Reference());
    for (const auto& [key, page] : m_pages) {
        if (path.IsAtOrBelow(detail::PagePath::Parse(key))) return page.Get();
    }
    return m_defaultPage.Get();
}

}  // namespace norvik
