// GssApi: run-time loading of the system's GSSAPI and its status texts.
#include <norvikinet/platform/detail/GssApi.h>

#include <norvikinet/platform/UserNotice.h>
#include <norvikinet/platform/detail/LoadedSymbol.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace norvik::platform::gss {

namespace {

// Looks up the system's GSSAPI library at run time and turns its status codes into readable text.
// Load picks a library name from the environment or the default, opens the library on first use
// and keeps its table of entry points in a map guarded by a mutex. The caller hands that table
// back to StatusText, which asks the provider for the texts of a major and a minor code and joins
// them. The identifiers below are constants handed out by reference, so their addresses stay the
// same for the whole run.
constexpr unsigned char kSpnego[] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x02};
constexpr unsigned char kNtlmssp[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};
constexpr unsigned char kHostBased[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x04};

const Oid kSpnegoOid{"1.3.6.1.5.5.2", kSpnego, sizeof kSpnego};
const Oid kNtlmsspOid{"1.3.6.1.4.1.311.2.2.10", kNtlmssp, sizeof kNtlmssp};
const Oid kHostBasedOid{"1.2.840.113554.1.2.1.4", kHostBased, sizeof kHostBased};

std::string LibraryName()
{
    // secure_getenv yields null in a process with raised privileges, so such a process gets the
    // default library whatever the variable says.
    const char* name = ::secure_getenv(kLibraryEnvironment);
    if (name == nullptr || *name == '\0') return kDefaultLibrary;
    // Only a bare name: dlopen then searches the system's library folders, never a path that
    // the environment points anywhere.
    if (std::strchr(name, '/') != nullptr) {
        DebugOutput(Chaine("GSSAPI: ignoring ") + kLibraryEnvironment +
                    ", which is not a bare file name");
        return kDefaultLibrary;
    }
    return name;
}

std::unique_ptr<Functions> Open(const std::string& name)
{
    // RTLD_NOW resolves the library's symbols here, so a broken dependency fails at load instead
    // of at the first call; RTLD_LOCAL keeps its names from serving other modules.
    void* module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        DebugOutput(Chaine("GSSAPI: cannot load ") + name + ": " + (why ? why : "unknown error"));
        return nullptr;
    }
    auto api = std::make_unique<Functions>();
    // The chain stops at the first name not found; a partly filled table is discarded and never
    // reaches a caller.
    const bool all = FindLoadedSymbol(module, "gss_acquire_cred", api->acquire_cred) &&
                     FindLoadedSymbol(module, "gss_release_cred", api->release_cred) &&
                     FindLoadedSymbol(module, "gss_init_sec_context", api->init_sec_context) &&
                     FindLoadedSymbol(module, "gss_delete_sec_context", api->delete_sec_context) &&
                     FindLoadedSymbol(module, "gss_release_buffer", api->release_buffer) &&
                     FindLoadedSymbol(module, "gss_import_name", api->import_name) &&
                     FindLoadedSymbol(module, "gss_release_name", api->release_name) &&
                     FindLoadedSymbol(module, "gss_display_status", api->display_status);
    if (!all) {
        DebugOutput(Chaine("GSSAPI: ") + name + " lacks an entry point");
        ::dlclose(module);
        return nullptr;
    }
    return api;  // the module stays loaded for the life of the process
}

}  // namespace

const Oid& SpnegoOid() noexcept
{
    return kSpnegoOid;
}
const Oid& NtlmsspOid() noexcept
{
    return kNtlmsspOid;
}
const Oid& HostBasedServiceOid() noexcept
{
    return kHostBasedOid;
}

// The returned table stays valid because entries are added and never erased. A failed load is not
// stored, so the next call tries again; a changed variable selects a separate entry.
const Functions* Load()
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Functions>> loaded;
    const std::string name = LibraryName();
    // Held across Open as well, so two threads asking for the same name cannot both load it.
    std::lock_guard<std::mutex> guard(lock);
    auto it = loaded.find(name);
    if (it != loaded.end()) return it->second.get();
    auto api = Open(name);
    if (!api) return nullptr;
    return loaded.emplace(name, std::move(api)).first->second.get();
}

namespace {

constexpr std::size_t kMaxStatusText = 1024;  // one text of a status, as traced

void AppendTexts(const Functions& api, Chaine& out, OM_uint32 code, int type, const Oid* mech)
{
    gss_OID_desc oid{};
    if (mech != nullptr) oid = {mech->length, const_cast<unsigned char*>(mech->bytes)};
    // The provider sets this to non-zero while it has more texts for the code, and it must be
    // handed back unchanged to get the next one.
    OM_uint32 context = 0;
    // A status may have several texts; the bound guards against a provider that never ends.
    for (int i = 0; i < 8; ++i) {
        OM_uint32 minor = 0;
        gss_buffer_desc text{0, nullptr};
        const OM_uint32 major =
            api.display_status(&minor, code, type, mech ? &oid : nullptr, &context, &text);
        if (IsError(major)) break;
        if (text.length > 0 && text.value != nullptr) {
            if (!out.IsEmpty()) out += "; ";
            out.Append(static_cast<const char*>(text.value),
                       static_cast<int>(std::min<std::size_t>(text.length, kMaxStatusText)));
        }
        // The text belongs to the provider, so it is released after it has been copied into out.
        api.release_buffer(&minor, &text);
        if (context == 0) break;
    }
}

}  // namespace

// Major codes are defined by GSSAPI itself and need no mechanism; a minor code has meaning only
// together with the mechanism that gave it.
Chaine StatusText(const Functions& api, OM_uint32 major, OM_uint32 minor, const Oid* mech)
{
    Chaine out;
    AppendTexts(api, out, major, kGssCode, nullptr);
    if (minor != 0) AppendTexts(api, out, minor, kMechCode, mech);
    return out;
}

}  // namespace norvik::platform::gss
