// ENTLMSession: the client side of one NTLM or Negotiate (SPNEGO) authentication over HTTP,
// with the logged-on user's credentials (a Kerberos ticket cache, gss-ntlmssp's user file or
// winbind) through the system's GSSAPI, loaded at run time. It makes the two header values of
// the exchange: «<package> <Base64 first token>», then the answer to the server's challenge.
// One session is used by one thread at a time; it is not copyable; nothing is thrown: a
// missing provider or a refused step gives a null token or the empty text.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdint>
#include <memory>

namespace norvik {

namespace platform::gss {
struct Functions;
class SharedCredential;
}  // namespace platform::gss

class NORVIKINET_API ENTLMSession {
public:
    /// One token of the exchange. The session owns its cached first token; the second-step
    /// token belongs to the caller (a unique_ptr). The bytes are the library's own copy of
    /// what GSSAPI gave; destroying the token frees them through `release`.
    struct NORVIKINET_API NTLMBuffer {
        /// Frees the bytes of a token that the provider allocated.
        using ReleaseFn = void (*)(void* data, std::uint32_t size);

        std::uint32_t size = 0;
        std::uint32_t type = kTokenType;
        void* data = nullptr;
        bool allocated = false;  ///< true when `release` must give `data` back
        ReleaseFn release = nullptr;

        /// The buffer type of a token.
        static constexpr std::uint32_t kTokenType = 2;

        NTLMBuffer() = default;
        NTLMBuffer(const NTLMBuffer&) = delete;
        NTLMBuffer& operator=(const NTLMBuffer&) = delete;
        ~NTLMBuffer();
    };

    /// Keeps the three values, loads GSSAPI and tries to acquire the user's credentials.
    /// `package` is "Negotiate" (SPNEGO) or "NTLM" (NTLMSSP), without regard to case, and is
    /// written back as given in front of each token; any other package has no credentials.
    /// `httpMethod` is kept for HTTPMethod(): GSSAPI has no counterpart of the method passed
    /// with the challenge, so it does not enter the tokens.
    /// The target is the host-based service «HTTP@<host of uri>» for both packages: GSSAPI
    /// refuses a step without a target, and NTLMSSP does not put it in its tokens.
    ENTLMSession(const Chaine& package, const Chaine& httpMethod, const EInetURL& uri);
    ENTLMSession(const ENTLMSession&) = delete;
    ENTLMSession& operator=(const ENTLMSession&) = delete;
    /// Releases the cached first token and the credentials; GSSAPI stays loaded.
    virtual ~ENTLMSession();

    /// True when GSSAPI was loaded with every entry point the session uses.
    bool IsDLLLoaded() const noexcept { return m_api != nullptr; }
    const Chaine& Package() const noexcept { return m_package; }
    const Chaine& HTTPMethod() const noexcept { return m_httpMethod; }
    const EInetURL& URI() const noexcept { return m_uri; }

    /// Acquires the user's outbound credentials for the package (default credentials); true
    /// when the session holds credentials. False without GSSAPI. The credentials are acquired
    /// once per package and shared by every session of the process (released when the library
    /// unloads); they are acquired again when the environment that names them changes
    /// (KRB5CCNAME, NTLM_USER_FILE...).
    bool AcquireCredentialsHandleA();
    /// Lets go of the credentials and releases the security context; the cached first token
    /// stays, so a later second step fails.
    void FreeCredentialsHandle();

    /// The first-step token, made on the first call and cached (owned by the session); null
    /// when it cannot be made (nothing is cached then, a later call tries again).
    const NTLMBuffer* GetNegociateToken();
    /// «<package> <Base64 of the first token>»; empty when there is no first token.
    Chaine BuildNTLMNegociateAuthorizationString();
    /// The second-step token from the server's Base64 challenge (the first step is run now
    /// when it has not been); null on failure, or when the provider has nothing to send.
    std::unique_ptr<NTLMBuffer> BuildAuthenticateToken(const Chaine& challenge);
    /// «<package> <Base64 of the second-step token>»; empty on failure.
    Chaine BuildNTLMAuthenticateAuthorizationString(const Chaine& challenge);

    /// The target name given to GSSAPI: «HTTP@<host of the URL>».
    Chaine TargetName() const;

private:
    std::unique_ptr<NTLMBuffer> Step(const Chaine* input);
    void DeleteContext();

    Chaine m_package;
    Chaine m_httpMethod;
    EInetURL m_uri;
    const platform::gss::Functions* m_api = nullptr;
    std::shared_ptr<platform::gss::SharedCredential> m_credentials;  // null: none held
    bool m_credentialsTraced = false;  // the missing credentials were reported once
    void* m_context = nullptr;         // gss_ctx_id_t; null: none
    std::unique_ptr<NTLMBuffer> m_negotiateToken;
    std::uint32_t m_contextFlags = 0;
};

}  // namespace norvik
