// The platform HTTP service: sessions, connections and requests in the manner of the Windows
// HTTP service, on libcurl. Handles are opaque; a request owns one curl transfer, pumped on the
// caller's thread during each call, with bounded memory either way. Functions return false (or
// null) on failure and leave the code in HttpLastError() and curl's detail in the service's
// message table (HttpServiceMessages). A handle is used by one thread at a time.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/platform/SystemTime.h>
#include <norvikinet/platform/WinHttpProxyInfo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvik::platform {

/// A session, connection or request of the service.
using HttpHandle = void*;

/// Error codes of the service (the numbering of the Windows service, so that callers testing
/// them read the same values).
inline constexpr unsigned long kHttpErrorInsufficientBuffer = 122;
inline constexpr unsigned long kHttpErrorInvalidParameter = 87;
inline constexpr unsigned long kHttpErrorNotEnoughMemory = 8;
inline constexpr unsigned long kHttpErrorTimeout = 12002;
inline constexpr unsigned long kHttpErrorInternal = 12004;
inline constexpr unsigned long kHttpErrorInvalidUrl = 12005;
inline constexpr unsigned long kHttpErrorUnrecognizedScheme = 12006;
inline constexpr unsigned long kHttpErrorNameNotResolved = 12007;
inline constexpr unsigned long kHttpErrorInvalidOption = 12009;
inline constexpr unsigned long kHttpErrorLoginFailure = 12015;
inline constexpr unsigned long kHttpErrorOperationCancelled = 12017;
inline constexpr unsigned long kHttpErrorIncorrectHandleType = 12018;
inline constexpr unsigned long kHttpErrorIncorrectHandleState = 12019;
inline constexpr unsigned long kHttpErrorCannotConnect = 12029;
inline constexpr unsigned long kHttpErrorConnectionError = 12030;
inline constexpr unsigned long kHttpErrorSecureCertDateInvalid = 12037;
inline constexpr unsigned long kHttpErrorSecureCertCNInvalid = 12038;
inline constexpr unsigned long kHttpErrorSecureInvalidCA = 12045;
inline constexpr unsigned long kHttpErrorHeaderNotFound = 12150;
inline constexpr unsigned long kHttpErrorInvalidServerResponse = 12152;
inline constexpr unsigned long kHttpErrorInvalidQueryRequest = 12154;
inline constexpr unsigned long kHttpErrorBadAutoProxyScript = 12166;
inline constexpr unsigned long kHttpErrorUnableToDownloadScript = 12167;
inline constexpr unsigned long kHttpErrorSecureFailure = 12175;
inline constexpr unsigned long kHttpErrorAutoProxyServiceError = 12178;
inline constexpr unsigned long kHttpErrorAutodetectionFailed = 12180;

/// The calling thread's code of the last failed service call.
NORVIKINET_API unsigned long HttpLastError() noexcept;

// Session access types (HttpOpen).
inline constexpr std::uint32_t kHttpAccessDefaultProxy = 0;  ///< the environment's proxies
inline constexpr std::uint32_t kHttpAccessNoProxy = 1;
inline constexpr std::uint32_t kHttpAccessNamedProxy = 3;

// Request flags (HttpOpenRequest).
inline constexpr std::uint32_t kHttpFlagRefresh = 0x100;    ///< no cache: Pragma and Cache-Control
inline constexpr std::uint32_t kHttpFlagSecure = 0x800000;  ///< TLS

// Header modifiers (HttpAddRequestHeaders).
inline constexpr std::uint32_t kHttpAddHeaderAdd = 0x20000000;
inline constexpr std::uint32_t kHttpAddHeaderAddIfNew = 0x10000000;
inline constexpr std::uint32_t kHttpAddHeaderCoalesceWithComma = 0x40000000;
inline constexpr std::uint32_t kHttpAddHeaderCoalesceWithSemicolon = 0x01000000;
inline constexpr std::uint32_t kHttpAddHeaderReplace = 0x80000000;

// Header queries (HttpQueryHeaders): an information level, optionally with a modifier.
inline constexpr std::uint32_t kHttpQueryContentType = 1;
inline constexpr std::uint32_t kHttpQueryContentLength = 5;
inline constexpr std::uint32_t kHttpQueryDate = 9;
inline constexpr std::uint32_t kHttpQueryExpires = 10;
inline constexpr std::uint32_t kHttpQueryLastModified = 11;
inline constexpr std::uint32_t kHttpQueryVersion = 18;
inline constexpr std::uint32_t kHttpQueryStatusCode = 19;
inline constexpr std::uint32_t kHttpQueryStatusText = 20;
inline constexpr std::uint32_t kHttpQueryRawHeaders = 21;  ///< lines separated by NUL
inline constexpr std::uint32_t kHttpQueryRawHeadersCrlf = 22;
inline constexpr std::uint32_t kHttpQueryContentEncoding = 29;
inline constexpr std::uint32_t kHttpQueryLocation = 33;
inline constexpr std::uint32_t kHttpQueryServer = 37;
inline constexpr std::uint32_t kHttpQueryWwwAuthenticate = 40;
inline constexpr std::uint32_t kHttpQueryProxyAuthenticate = 41;
inline constexpr std::uint32_t kHttpQueryTransferEncoding = 63;
inline constexpr std::uint32_t kHttpQueryCustom = 65535;  ///< the header named in the call
inline constexpr std::uint32_t kHttpQueryFlagNumber = 0x20000000;
inline constexpr std::uint32_t kHttpQueryFlagSystemTime = 0x40000000;
inline constexpr std::uint32_t kHttpQueryFlagRequestHeaders = 0x80000000;
inline constexpr std::uint32_t kHttpQueryModifierMask = 0xFFFF0000;

// Authentication schemes and targets (HttpQueryAuthSchemes, HttpSetCredentials).
inline constexpr std::uint32_t kHttpAuthBasic = 0x1;
inline constexpr std::uint32_t kHttpAuthNtlm = 0x2;
inline constexpr std::uint32_t kHttpAuthPassport = 0x4;
inline constexpr std::uint32_t kHttpAuthDigest = 0x8;
inline constexpr std::uint32_t kHttpAuthNegotiate = 0x10;
inline constexpr std::uint32_t kHttpAuthTargetServer = 0;
inline constexpr std::uint32_t kHttpAuthTargetProxy = 1;

// Options (HttpSetOption, HttpQueryOption).
inline constexpr std::uint32_t kHttpOptionResolveTimeout = 2;
inline constexpr std::uint32_t kHttpOptionConnectTimeout = 3;
inline constexpr std::uint32_t kHttpOptionSendTimeout = 5;
inline constexpr std::uint32_t kHttpOptionReceiveTimeout = 6;
inline constexpr std::uint32_t kHttpOptionSecurityFlags = 31;  ///< kHttpSecurityIgnore... bits
inline constexpr std::uint32_t kHttpOptionUrl = 34;            ///< query: the request's URL
inline constexpr std::uint32_t kHttpOptionUserAgent = 41;
inline constexpr std::uint32_t kHttpOptionContextValue = 45;
inline constexpr std::uint32_t kHttpOptionUsername = 0x1000;
inline constexpr std::uint32_t kHttpOptionPassword = 0x1001;
inline constexpr std::uint32_t kHttpOptionProxyUsername = 0x1002;
inline constexpr std::uint32_t kHttpOptionProxyPassword = 0x1003;
/// A file of PEM certificates trusted instead of the system's (this service's own option).
inline constexpr std::uint32_t kHttpOptionCaFile = 0x10000;
/// The largest reply body held between the peer and the reader, in bytes (this service's own).
inline constexpr std::uint32_t kHttpOptionReceiveBuffer = 0x10001;
inline constexpr std::uint32_t kHttpSecurityIgnoreUnknownCA = 0x100;
inline constexpr std::uint32_t kHttpSecurityIgnoreCertDateInvalid = 0x2000;
inline constexpr std::uint32_t kHttpSecurityIgnoreCertCNInvalid = 0x1000;

// Status notifications (HttpSetStatusCallback).
inline constexpr std::uint32_t kHttpStatusResolvingName = 0x1;
inline constexpr std::uint32_t kHttpStatusNameResolved = 0x2;
inline constexpr std::uint32_t kHttpStatusConnectingToServer = 0x4;
inline constexpr std::uint32_t kHttpStatusConnectedToServer = 0x8;
inline constexpr std::uint32_t kHttpStatusSendingRequest = 0x10;
inline constexpr std::uint32_t kHttpStatusRequestSent = 0x20;
inline constexpr std::uint32_t kHttpStatusReceivingResponse = 0x40;
inline constexpr std::uint32_t kHttpStatusResponseReceived = 0x80;
inline constexpr std::uint32_t kHttpStatusClosingConnection = 0x100;
inline constexpr std::uint32_t kHttpStatusConnectionClosed = 0x200;
inline constexpr std::uint32_t kHttpStatusHandleClosing = 0x800;
inline constexpr std::uint32_t kHttpStatusIntermediateResponse = 0x8000;
inline constexpr std::uint32_t kHttpStatusSecureFailure = 0x10000;
inline constexpr std::uint32_t kHttpStatusAllNotifications = 0xFFFFFFFF;

/// Called on the thread of the service call that caused the notification; `context` is the
/// handle's context value (kHttpOptionContextValue). `info` is valid during the call only.
using HttpStatusCallback = void (*)(HttpHandle handle, std::uintptr_t context, std::uint32_t status,
                                    void* info, std::uint32_t infoLength);

// Proxy detection (HttpGetProxyForUrl).
inline constexpr std::uint32_t kHttpAutoProxyAutoDetect = 0x1;
inline constexpr std::uint32_t kHttpAutoProxyConfigUrl = 0x2;
inline constexpr std::uint32_t kHttpAutoDetectTypeDhcp = 0x1;
inline constexpr std::uint32_t kHttpAutoDetectTypeDnsA = 0x2;

/// A session: the user agent and the proxy of every request on it. `accessType` is one of
/// kHttpAccess...; with a named proxy, `proxy` is «host:port» and `bypass` a list of
/// destinations separated by ";" (wildcards "*" and "?", without regard to case; "<local>" for
/// names without a dot, "localhost", "127.0.0.1" and "::1").
NORVIKINET_API HttpHandle HttpOpen(const Chaine& agent, std::uint32_t accessType,
                                   const Chaine& proxy, const Chaine& bypass, std::uint32_t flags);
/// A connection: the server (a name or address) and port of the requests opened on it.
NORVIKINET_API HttpHandle HttpConnect(HttpHandle session, const Chaine& server, std::uint16_t port,
                                      std::uint32_t reserved);
/// A request for `objectName` (path and query). An empty verb is "GET"; `version` "HTTP/1.0"
/// speaks 1.0, anything else 1.1.
NORVIKINET_API HttpHandle HttpOpenRequest(HttpHandle connection, const Chaine& verb,
                                          const Chaine& objectName, const Chaine& version,
                                          const Chaine& referrer,
                                          const std::vector<Chaine>& acceptTypes,
                                          std::uint32_t flags);
/// Closes a handle of any kind. A request's transfer still running is abandoned.
NORVIKINET_API bool HttpCloseHandle(HttpHandle handle);

NORVIKINET_API bool HttpSetOption(HttpHandle handle, std::uint32_t option, std::uintptr_t value);
NORVIKINET_API bool HttpSetOption(HttpHandle handle, std::uint32_t option, const Chaine& value);
/// A number option (the context value, time-outs, security flags).
NORVIKINET_API bool HttpQueryOption(HttpHandle handle, std::uint32_t option, std::uintptr_t& value);
/// A text option, into `buffer` of `*size` bytes; too small (or null): false with
/// kHttpErrorInsufficientBuffer and `*size` set to what is needed (terminator included).
NORVIKINET_API bool HttpQueryOption(HttpHandle handle, std::uint32_t option, char* buffer,
                                    std::uint32_t* size);
/// Milliseconds; 0 waits without end. A request takes its session's at opening.
NORVIKINET_API bool HttpSetTimeouts(HttpHandle handle, int resolve, int connect, int send,
                                    int receive);
/// The previous callback, or null. `mask` selects the notifications.
NORVIKINET_API HttpStatusCallback HttpSetStatusCallback(HttpHandle handle,
                                                        HttpStatusCallback callback,
                                                        std::uint32_t mask);

/// Header lines «Name: value» separated by CR LF, added or merged as `modifiers` say.
NORVIKINET_API bool HttpAddRequestHeaders(HttpHandle request, const Chaine& headers,
                                          std::uint32_t modifiers);
/// Starts the request with the extra `headers` and the first `dataLength` bytes of a body of
/// `totalLength` bytes (the rest comes through HttpWriteData). A request may be sent again
/// (after HttpSetCredentials); its body must then be given again.
NORVIKINET_API bool HttpSendRequest(HttpHandle request, const Chaine& headers, const void* data,
                                    std::uint32_t dataLength, std::uint64_t totalLength,
                                    std::uintptr_t context);
/// Hands `size` body bytes to the transfer; returns once they are taken.
NORVIKINET_API bool HttpWriteData(HttpHandle request, const void* data, std::uint32_t size,
                                  std::uint32_t* written);
/// Waits for the response header (the final one, after any 100 Continue).
NORVIKINET_API bool HttpReceiveResponse(HttpHandle request);
/// The body bytes that can be read without waiting, waiting for some when none are there;
/// 0 at the end of the body.
NORVIKINET_API bool HttpQueryDataAvailable(HttpHandle request, std::uint32_t* available);
/// Reads at most `size` body bytes; `*read` 0 at the end. A body cut short by the peer
/// fails (kHttpErrorConnectionError).
NORVIKINET_API bool HttpReadData(HttpHandle request, void* buffer, std::uint32_t size,
                                 std::uint32_t* read);
/// Takes the bytes of a body as they come; false stops the transfer. Must not throw.
using HttpDataSink = bool (*)(void* context, const void* data, std::size_t size);
/// Hands the rest of the body to `sink` (what is already held first, then each piece as curl
/// brings it, without a copy in between) until its end; `*delivered` counts the bytes. A sink
/// that stops gives kHttpErrorOperationCancelled; a body cut short, as HttpReadData.
NORVIKINET_API bool HttpReadDataTo(HttpHandle request, HttpDataSink sink, void* context,
                                   std::uint64_t* delivered);
/// A response header (or, with kHttpQueryFlagRequestHeaders, a request header): text into
/// `buffer` of `*size` bytes (as HttpQueryOption), a 32-bit number with kHttpQueryFlagNumber,
/// an _SYSTEMTIME with kHttpQueryFlagSystemTime. `name` is used with kHttpQueryCustom.
/// `index`, when not null, selects the occurrence and is advanced past it. A header that is
/// not there: kHttpErrorHeaderNotFound.
NORVIKINET_API bool HttpQueryHeaders(HttpHandle request, std::uint32_t info, const Chaine& name,
                                     void* buffer, std::uint32_t* size, std::uint32_t* index);
/// The schemes that the last 401 or 407 offers, the first of them, and whom they are for.
NORVIKINET_API bool HttpQueryAuthSchemes(HttpHandle request, std::uint32_t* supported,
                                         std::uint32_t* first, std::uint32_t* target);
/// Credentials for the next send of the request. Negotiate (and NTLM through GSSAPI) use the
/// user's Kerberos tickets; a user name and password are given to the scheme when it takes them.
NORVIKINET_API bool HttpSetCredentials(HttpHandle request, std::uint32_t target,
                                       std::uint32_t scheme, const Chaine& user,
                                       const Chaine& password);

/// The proxy for `url`: libproxy's answer (PAC and WPAD included) when it is installed, else
/// the environment's proxy variables as curl reads them.
NORVIKINET_API bool HttpGetProxyForUrl(HttpHandle session, const Chaine& url,
                                       std::uint32_t autoProxyFlags, std::uint32_t autoDetectFlags,
                                       const Chaine& configUrl, WINHTTP_PROXY_INFO& info);
/// The environment's proxy for http destinations, with its bypass list.
NORVIKINET_API bool HttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO& info);
/// The automatic configuration script's URL as libproxy finds it (the environment's
/// «pac+URL» or WPAD); false with kHttpErrorAutodetectionFailed when there is none.
NORVIKINET_API bool HttpDetectAutoProxyConfigUrl(std::uint32_t flags, Chaine& url);

}  // namespace norvik::platform
