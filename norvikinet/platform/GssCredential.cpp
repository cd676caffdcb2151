// GssCredential: default credentials acquired once per mechanism and shared.
#include <norvikinet/platform/detail/GssCredential.h>

#include <cstdlib>
#include <map>
#include <tuple>

namespace norvik::platform::gss {

namespace {

// What selects the default credentials of MIT Kerberos and gss-ntlmssp.
constexpr const char* kCredentialVariables[] = {
    "KRB5CCNAME", "KRB5_CONFIG", "KRB5_CLIENT_KTNAME", "NTLM_USER_FILE", "NTLMUSER",
};

// One entry per loaded library and mechanism. The table's references are dropped when the
// library unloads (static destruction), which releases every handle no session still holds.
class CredentialTable {
public:
    using Key = std::tuple<const Functions*, std::string>;

    std::shared_ptr<SharedCredential> Get(const Functions& api, const Oid& mech, OM_uint32& major,
                                          OM_uint32& minor)
    {
        const std::string environment = CredentialEnvironment();
        const Key key{&api, std::string(reinterpret_cast<const char*>(mech.bytes), mech.length)};
        std::lock_guard<std::mutex> guard(m_lock);
        major = kComplete;
        minor = 0;
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second->Environment() == environment) return it->second;

        gss_OID_desc oid{mech.length, const_cast<unsigned char*>(mech.bytes)};
        gss_OID_set_desc mechs{1, &oid};
        gss_cred_id_t handle = nullptr;
        major = api.acquire_cred(&minor, nullptr, kIndefinite, &mechs, kInitiate, &handle, nullptr,
                                 nullptr);
        if (IsError(major) || handle == nullptr) {
            OM_uint32 ignored = 0;
            if (handle != nullptr) api.release_cred(&ignored, &handle);
            return nullptr;
        }
        auto credential = std::make_shared<SharedCredential>(api, handle, environment);
        m_entries[key] = credential;  // a handle of an older environment goes with its holders
        return credential;
    }

private:
    std::mutex m_lock;
    std::map<Key, std::shared_ptr<SharedCredential>> m_entries;
};

CredentialTable& Table()
{
    static CredentialTable table;
    return table;
}

}  // namespace

SharedCredential::SharedCredential(const Functions& api, gss_cred_id_t handle,
                                   std::string environment)
    : m_api(api), m_handle(handle), m_environment(std::move(environment))
{
}

SharedCredential::~SharedCredential()
{
    OM_uint32 minor = 0;
    m_api.release_cred(&minor, &m_handle);
}

std::string CredentialEnvironment()
{
    std::string text;
    for (const char* name : kCredentialVariables) {
        const char* value = ::secure_getenv(name);
        text += name;
        if (value != nullptr) {
            text += '=';
            text += value;
        }
        text += '\n';
    }
    return text;
}

std::shared_ptr<SharedCredential> DefaultCredential(const Functions& api, const Oid& mech,
                                                    OM_uint32& major, OM_uint32& minor)
{
    return Table().Get(api, mech, major, minor);
}

}  // namespace norvik::platform::gss
