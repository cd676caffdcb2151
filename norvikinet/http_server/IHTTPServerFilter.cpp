// The filter interface's implemented members.
#include <norvikinet/http_server/IHTTPServerFilter.h>

namespace norvik {

IHTTPServerFilter::IPageSession::~IPageSession() = default;

IHTTPServerFilter::~IHTTPServerFilter() = default;

IHTTPServerFilter::CManagedSession::CManagedSession(IHTTPServerFilter& filter)
    : m_filter(filter), m_session(filter.StartRequest())
{
}

IHTTPServerFilter::CManagedSession::~CManagedSession()
{
    if (m_session != nullptr) m_filter.EndRequest(m_session);
}

}  // namespace norvik
