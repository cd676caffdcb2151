// The page interface's implemented members.
#include <norvikinet/http_server/IHTTPServerPage.h>

namespace norvik {

IHTTPServerPage::~IHTTPServerPage() = default;

IHTTPServerPage::CManagedSession::CManagedSession(IHTTPServerPage& page)
    : m_page(page), m_session(page.StartRequest())
{
}

IHTTPServerPage::CManagedSession::~CManagedSession()
{
    if (m_session != nullptr) m_page.EndRequest(m_session);
}

}  // namespace norvik
