// ENTLMSession: NTLM and Negotiate tokens through GSSAPI.
#include <norvikinet/mime/ENTLMSession.h>

#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/platform/detail/GssApi.h>
#include <norvikinet/platform/detail/GssCredential.h>
#include <norvikinet/streams/EBase64.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

namespace norvik {

namespace gss = platform::gss;

namespace {

// What a browser asks for: mutual authentication (Kerberos checks the server's answer), no
// delegation of the user's credentials.
constexpr gss::OM_uint32 kRequestFlags = gss::kMutualFlag;

const gss::Oid* MechanismOf(const Chaine& package)
{
    if (package.EqualsNoCase("Negotiate")) return &gss::SpnegoOid();
    if (package.EqualsNoCase("NTLM")) return &gss::NtlmsspOid();
    return nullptr;
}

gss::gss_OID_desc OidDesc(const gss::Oid& oid)
{
    return {oid.length, const_cast<unsigned char*>(oid.bytes)};
}

void FreeTokenBytes(void* data, std::uint32_t /*size*/)
{
    delete[] static_cast<unsigned char*>(data);
}

// Traces a refused call. Status texts only: never a token.
void Trace(const gss::Functions& api, const Chaine& what, gss::OM_uint32 major,
           gss::OM_uint32 minor, const gss::Oid* mech)
{
    if (!platform::DebugEnabled()) return;
    platform::DebugOutput("ENTLMSession: " + what + ": " +
                          gss::StatusText(api, major, minor, mech));
}

// The header value of a token: the package as given, one space, the Base64 bytes.
Chaine HeaderValue(const Chaine& package, const ENTLMSession::NTLMBuffer& token)
{
    return package + " " + EBase64::Encode(token.data, token.size, true);
}

std::uint32_t ReadLE(std::string_view bytes, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Whether every NTLM challenge message in `challenge` (bare, or carried inside a SPNEGO
// answer) is one the provider can be given. gss-ntlmssp writes through a null pointer on
// some challenges that name a target type (domain or server) with an empty target name, so
// such a message is refused here, as are a cut one and one whose target name lies outside it.
bool ChallengeIsSound(std::string_view challenge)
{
    constexpr std::string_view kSignature("NTLMSSP\0\2\0\0\0", 12);
    constexpr std::uint32_t kTargetTypes = 0x00010000u | 0x00020000u;
    constexpr std::size_t kFixedPart = 32;  // signature, type, target name, flags, nonce
    for (std::size_t at = challenge.find(kSignature); at != std::string_view::npos;
         at = challenge.find(kSignature, at + 1)) {
        const std::string_view message = challenge.substr(at);
        if (message.size() < kFixedPart) return false;
        const std::uint32_t nameLength = ReadLE(message, 12, 2);
        const std::uint32_t nameOffset = ReadLE(message, 16, 4);
        const std::uint32_t flags = ReadLE(message, 20, 4);
        if (nameLength == 0 && (flags & kTargetTypes) != 0) return false;
        if (nameLength > 0 &&
            (nameOffset > message.size() || nameLength > message.size() - nameOffset))
            return false;
    }
    return true;
}

}  // namespace

ENTLMSession::NTLMBuffer::~NTLMBuffer()
{
    if (allocated && release != nullptr) release(data, size);
}

ENTLMSession::ENTLMSession(const Chaine& package, const Chaine& httpMethod, const EInetURL& uri)
    : m_package(package),
      m_httpMethod(httpMethod),
      m_uri(uri),
      m_api(gss::Load()),
      m_contextFlags(kRequestFlags)
{
    AcquireCredentialsHandleA();
}

ENTLMSession::~ENTLMSession()
{
    m_negotiateToken.reset();
    FreeCredentialsHandle();
    DeleteContext();
}

Chaine ENTLMSession::TargetName() const
{
    return "HTTP@" + m_uri.Server();
}

bool ENTLMSession::AcquireCredentialsHandleA()
{
    if (m_api == nullptr) return false;
    if (m_credentials) return true;
    const gss::Oid* mech = MechanismOf(m_package);
    if (mech == nullptr) {
        platform::DebugOutput("ENTLMSession: no GSSAPI mechanism for the package " + m_package);
        return false;
    }
    gss::OM_uint32 major = 0;
    gss::OM_uint32 minor = 0;
    m_credentials = gss::DefaultCredential(*m_api, *mech, major, minor);
    // Each step tries again (a ticket may have come since), but says why only once.
    if (!m_credentials && !m_credentialsTraced) {
        Trace(*m_api, "no credentials for " + m_package, major, minor, mech);
        m_credentialsTraced = true;
    }
    return m_credentials != nullptr;
}

void ENTLMSession::DeleteContext()
{
    if (m_context == nullptr || m_api == nullptr) return;
    gss::OM_uint32 minor = 0;
    auto context = static_cast<gss::gss_ctx_id_t>(m_context);
    if (m_credentials) {
        std::lock_guard<std::mutex> guard(m_credentials->Lock());
        m_api->delete_sec_context(&minor, &context, nullptr);
    } else {
        m_api->delete_sec_context(&minor, &context, nullptr);
    }
    m_context = nullptr;
}

void ENTLMSession::FreeCredentialsHandle()
{
    if (!m_credentials) return;
    DeleteContext();
    m_credentials.reset();  // the shared handle stays for the other sessions
}

std::unique_ptr<ENTLMSession::NTLMBuffer> ENTLMSession::Step(const Chaine* input)
{
    const gss::Oid* mech = MechanismOf(m_package);
    if (m_api == nullptr || mech == nullptr) return nullptr;
    const char* step = input ? "second step" : "first step";

    const Chaine target = TargetName();
    gss::gss_buffer_desc targetText{static_cast<std::size_t>(target.GetLength()),
                                    const_cast<char*>(target.c_str())};
    gss::gss_OID_desc nameType = OidDesc(gss::HostBasedServiceOid());
    gss::gss_name_t name = nullptr;
    gss::OM_uint32 minor = 0;
    gss::OM_uint32 major = m_api->import_name(&minor, &targetText, &nameType, &name);
    if (gss::IsError(major)) {
        Trace(*m_api, Chaine(step) + ", bad target name " + target, major, minor, nullptr);
        return nullptr;
    }

    gss::gss_buffer_desc in{0, nullptr};
    if (input != nullptr) {
        in.length = static_cast<std::size_t>(input->GetLength());
        in.value = const_cast<char*>(input->c_str());
    }
    gss::gss_OID_desc oid = OidDesc(*mech);
    gss::gss_buffer_desc out{0, nullptr};
    auto context = static_cast<gss::gss_ctx_id_t>(m_context);
    {
        // Callers make sure of credentials before a step; without them (released between two
        // steps) the provider refuses the step.
        std::unique_lock<std::mutex> guard;
        if (m_credentials) guard = std::unique_lock<std::mutex>(m_credentials->Lock());
        major = m_api->init_sec_context(&minor, m_credentials ? m_credentials->Handle() : nullptr,
                                        &context, name, &oid, m_contextFlags, 0, nullptr,
                                        input ? &in : nullptr, nullptr, &out, nullptr, nullptr);
    }
    m_context = context;
    gss::OM_uint32 ignored = 0;
    m_api->release_name(&ignored, &name);

    std::unique_ptr<NTLMBuffer> token;
    if (gss::IsError(major)) {
        Trace(*m_api, Chaine(step) + " refused (" + m_package + ", " + target + ")", major, minor,
              mech);
        if (input == nullptr) DeleteContext();  // a first step that failed leaves nothing
    } else if (out.length == 0 || out.value == nullptr ||
               out.length > std::numeric_limits<std::uint32_t>::max()) {
        platform::DebugOutput(Chaine("ENTLMSession: ") + step + " gave no token");
        if (input == nullptr) DeleteContext();
    } else {
        // The bytes are copied, so a token never depends on the provider that made it.
        token = std::make_unique<NTLMBuffer>();
        auto* bytes = new unsigned char[out.length];
        std::memcpy(bytes, out.value, out.length);
        token->size = static_cast<std::uint32_t>(out.length);
        token->data = bytes;
        token->allocated = true;
        token->release = &FreeTokenBytes;
    }
    m_api->release_buffer(&ignored, &out);
    return token;
}

const ENTLMSession::NTLMBuffer* ENTLMSession::GetNegociateToken()
{
    if (m_negotiateToken) return m_negotiateToken.get();
    if (!AcquireCredentialsHandleA()) return nullptr;
    DeleteContext();  // a new first step starts a new context
    m_negotiateToken = Step(nullptr);
    return m_negotiateToken.get();
}

Chaine ENTLMSession::BuildNTLMNegociateAuthorizationString()
{
    const NTLMBuffer* token = GetNegociateToken();
    return token == nullptr ? Chaine() : HeaderValue(m_package, *token);
}

std::unique_ptr<ENTLMSession::NTLMBuffer> ENTLMSession::BuildAuthenticateToken(
    const Chaine& challenge)
{
    if (GetNegociateToken() == nullptr) return nullptr;
    if (!m_credentials || m_context == nullptr) {
        platform::DebugOutput("ENTLMSession: second step without credentials or context");
        return nullptr;
    }
    const Chaine decoded = EBase64::DecodeAsChaine(challenge);
    if (!ChallengeIsSound(decoded.view())) {
        platform::DebugOutput("ENTLMSession: malformed NTLM challenge refused");
        return nullptr;
    }
    return Step(&decoded);
}

Chaine ENTLMSession::BuildNTLMAuthenticateAuthorizationString(const Chaine& challenge)
{
    const std::unique_ptr<NTLMBuffer> token = BuildAuthenticateToken(challenge);
    return token ? HeaderValue(m_package, *token) : Chaine();
}

}  // namespace norvik
