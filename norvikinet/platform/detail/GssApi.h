// GssApi: the system's GSSAPI (MIT Kerberos, "libgssapi_krb5.so.2") loaded at run time.
// The library links no GSSAPI symbol: the few types and constants it needs are declared here
// with the binary layout of RFC 2744's C bindings, and the entry points are looked up with
// dlsym. A loaded library is kept for the life of the process; Load() is thread-safe.
#pragma once

#include <norvikinet/Export.h>
#include <norvikinet/foundation/Chaine.h>

#include <cstddef>
#include <cstdint>

namespace norvik::platform::gss {

// Types of the GSSAPI C bindings (RFC 2744), declared with the same layout.
using OM_uint32 = std::uint32_t;
struct gss_OID_desc {
    OM_uint32 length;
    void* elements;
};
using gss_OID = gss_OID_desc*;
struct gss_OID_set_desc {
    std::size_t count;
    gss_OID elements;
};
using gss_OID_set = gss_OID_set_desc*;
struct gss_buffer_desc {
    std::size_t length;
    void* value;
};
using gss_buffer_t = gss_buffer_desc*;
using gss_name_t = struct gss_name_struct*;
using gss_cred_id_t = struct gss_cred_id_struct*;
using gss_ctx_id_t = struct gss_ctx_id_struct*;
using gss_channel_bindings_t = struct gss_channel_bindings_struct*;
using gss_cred_usage_t = int;

inline constexpr OM_uint32 kComplete = 0;        // GSS_S_COMPLETE
inline constexpr OM_uint32 kContinueNeeded = 1;  // GSS_S_CONTINUE_NEEDED
/// True when a major status is an error (a calling or routine error bit is set).
constexpr bool IsError(OM_uint32 major) noexcept
{
    return (major & 0xFFFF0000u) != 0;
}

inline constexpr OM_uint32 kDelegFlag = 1;             // GSS_C_DELEG_FLAG
inline constexpr OM_uint32 kMutualFlag = 2;            // GSS_C_MUTUAL_FLAG
inline constexpr OM_uint32 kReplayFlag = 4;            // GSS_C_REPLAY_FLAG
inline constexpr OM_uint32 kSequenceFlag = 8;          // GSS_C_SEQUENCE_FLAG
inline constexpr OM_uint32 kIndefinite = 0xFFFFFFFFu;  // GSS_C_INDEFINITE
inline constexpr gss_cred_usage_t kInitiate = 1;       // GSS_C_INITIATE
inline constexpr int kGssCode = 1;                     // GSS_C_GSS_CODE
inline constexpr int kMechCode = 2;                    // GSS_C_MECH_CODE

/// Our own OID constants (DER contents octets, without tag and length).
struct Oid {
    const char* dotted;  // for traces and tests
    const unsigned char* bytes;
    unsigned int length;
};
/// SPNEGO, 1.3.6.1.5.5.2: the "Negotiate" package.
NORVIKINET_API const Oid& SpnegoOid() noexcept;
/// NTLMSSP, 1.3.6.1.4.1.311.2.2.10 (gss-ntlmssp): the "NTLM" package.
NORVIKINET_API const Oid& NtlmsspOid() noexcept;
/// Host-based service name type, 1.2.840.113554.1.2.1.4 (GSS_C_NT_HOSTBASED_SERVICE).
NORVIKINET_API const Oid& HostBasedServiceOid() noexcept;

/// The library name loaded by default.
inline constexpr const char* kDefaultLibrary = "libgssapi_krb5.so.2";
/// Environment hook for the tests: a bare file name (no '/') loaded instead of the default.
/// Read with secure_getenv, so it is ignored in set-user-id programs.
inline constexpr const char* kLibraryEnvironment = "NORVIKINET_GSSAPI_LIBRARY";

/// The entry points the sessions use; all are present when a table is handed out.
struct Functions {
    OM_uint32 (*acquire_cred)(OM_uint32*, gss_name_t, OM_uint32, gss_OID_set, gss_cred_usage_t,
                              gss_cred_id_t*, gss_OID_set*, OM_uint32*);
    OM_uint32 (*release_cred)(OM_uint32*, gss_cred_id_t*);
    OM_uint32 (*init_sec_context)(OM_uint32*, gss_cred_id_t, gss_ctx_id_t*, gss_name_t, gss_OID,
                                  OM_uint32, OM_uint32, gss_channel_bindings_t, gss_buffer_t,
                                  gss_OID*, gss_buffer_t, OM_uint32*, OM_uint32*);
    OM_uint32 (*delete_sec_context)(OM_uint32*, gss_ctx_id_t*, gss_buffer_t);
    OM_uint32 (*release_buffer)(OM_uint32*, gss_buffer_t);
    OM_uint32 (*import_name)(OM_uint32*, gss_buffer_t, gss_OID, gss_name_t*);
    OM_uint32 (*release_name)(OM_uint32*, gss_name_t*);
    OM_uint32 (*display_status)(OM_uint32*, OM_uint32, int, gss_OID, OM_uint32*, gss_buffer_t);
};

/// The GSSAPI entry points, loading the library on first use (the name from
/// kLibraryEnvironment when set and valid, else kDefaultLibrary). Null when the library or
/// any entry point is missing; a failed name is tried again on a later call.
NORVIKINET_API const Functions* Load();

/// The texts of a major status and of its minor status (mechanism `mech`, may be null),
/// joined with "; ". Never contains token bytes.
NORVIKINET_API Chaine StatusText(const Functions& api, OM_uint32 major, OM_uint32 minor,
                                 const Oid* mech);

}  // namespace norvik::platform::gss
