// The intrusion exceptions: what carries an intrusion record out of the first steps of a
// connection worker to the handler that posts the notice and logs it. Internal to the server
// (never exported, never leave the worker); header-only, so that the tests build them too.
#pragma once

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/sIntrusionInfos.h>
#include <norvikinet/resources/MessageIds.h>

#include <cstring>

struct sockaddr_in;

namespace norvik::detail {

/// An intrusion: message msg::kIntrusionDetected and the record of what was seen.
class EInetIntrusionException : public EInetHTTPException {
public:
    explicit EInetIntrusionException(const sIntrusionInfos& infos)
        : EInetHTTPException(msg::kIntrusionDetected, LibraryModule()), m_infos(infos)
    {
    }
    const sIntrusionInfos& Infos() const noexcept { return m_infos; }

private:
    sIntrusionInfos m_infos;
};

/// A record of `type` for the client `address`, nothing else.
inline sIntrusionInfos IntrusionFrom(std::int32_t type, const sockaddr_in& address)
{
    sIntrusionInfos infos;
    infos.type = type;
    std::memcpy(&infos.address.Get(), &address, sizeof(platform::SockAddrStorage));
    return infos;
}

/// A client of another machine while remote access is refused.
class EInetIntrusionRemoteException : public EInetIntrusionException {
public:
    explicit EInetIntrusionRemoteException(const sockaddr_in& address)
        : EInetIntrusionException(IntrusionFrom(sIntrusionInfos::IntrusionRemote, address))
    {
    }
};

/// A request line refused by EHTTPReadRequest: message msg::kIntrusionDetected, two line breaks and
/// the refusal's own message (empty for those); its error code is the refusal's.
class EInetIntrusionSyntaxException : public EInetIntrusionException {
public:
    EInetIntrusionSyntaxException(const sockaddr_in& address,
                                  const EHTTPReadRequest::ExceptionBadRequest& cause)
        : EInetIntrusionException(IntrusionFrom(sIntrusionInfos::IntrusionSyntax, address)),
          m_cause(cause),
          m_lineTooLong(dynamic_cast<const EHTTPReadRequest::ExceptionBadRequestLineTooLong*>(
                            &cause) != nullptr)
    {
        SetMessage(Message() + "\r\n\r\n" + cause.Message());
        SetId(cause.Id());
    }
    /// The copy of the refusal (its kind is kept apart: LineTooLong).
    const EHTTPReadRequest::ExceptionBadRequest& Cause() const noexcept { return m_cause; }
    bool LineTooLong() const noexcept { return m_lineTooLong; }

private:
    EHTTPReadRequest::ExceptionBadRequest m_cause;
    bool m_lineTooLong;
};

}  // namespace norvik::detail
