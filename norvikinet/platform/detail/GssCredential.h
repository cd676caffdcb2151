// GssCredential: the logged-on user's default initiator credentials, acquired once per
// mechanism and shared by every authentication session of the process. Each acquisition keeps
// a few kilobytes inside the providers (gss-ntlmssp, OpenSSL) that are never given back, so a
// client that authenticates all day must not acquire per session. Thread-safe.
#pragma once

#include <norvikinet/platform/detail/GssApi.h>

#include <memory>
#include <mutex>
#include <string>

namespace norvik::platform::gss {

/// One acquired credential handle. Released when the last holder lets go: the process-wide
/// table holds one reference until the library unloads, sessions hold the others.
class NORVIKINET_API SharedCredential {
public:
    SharedCredential(const Functions& api, gss_cred_id_t handle, std::string environment);
    SharedCredential(const SharedCredential&) = delete;
    SharedCredential& operator=(const SharedCredential&) = delete;
    ~SharedCredential();

    gss_cred_id_t Handle() const noexcept { return m_handle; }
    /// Held around every provider call that uses the handle (or a context made with it):
    /// the providers do not promise that one credential may be used by two threads at once.
    std::mutex& Lock() const noexcept { return m_lock; }
    /// The credential environment it was acquired under (see CredentialEnvironment).
    const std::string& Environment() const noexcept { return m_environment; }

private:
    Functions m_api;  // a copy: the handle can outlive the table of loaded libraries
    gss_cred_id_t m_handle;
    std::string m_environment;
    mutable std::mutex m_lock;
};

/// The environment variables that name the user's default credentials (Kerberos ticket cache
/// and configuration, gss-ntlmssp's user file and user name), as one text.
NORVIKINET_API std::string CredentialEnvironment();

/// The shared default initiator credentials of `mech` for `api`: acquired on the first call,
/// then the same handle for as long as CredentialEnvironment() is unchanged (a changed one
/// acquires anew; sessions keep the handle they have). Null when the provider refuses; nothing
/// is kept then and the next call tries again; `major` and `minor` give the refusal.
NORVIKINET_API std::shared_ptr<SharedCredential> DefaultCredential(const Functions& api,
                                                                   const Oid& mech,
                                                                   OM_uint32& major,
                                                                   OM_uint32& minor);

}  // namespace norvik::platform::gss
