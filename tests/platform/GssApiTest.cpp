// The GSSAPI layer: our OID constants, our declarations against the system's header, and a
// library that links no GSSAPI symbol.
#include <norvikinet/platform/detail/GssApi.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#if __has_include(<gssapi/gssapi.h>)
#include <gssapi/gssapi.h>
#define NORVIK_HAVE_GSSAPI_HEADER 1
#endif

namespace norvik::platform::gss {
namespace {

// The dotted form of DER contents octets: the first byte holds two arcs, then base-128.
std::string Dotted(const Oid& oid)
{
    std::string out;
    unsigned long arc = 0;
    for (unsigned int i = 0; i < oid.length; ++i) {
        // Each byte adds seven bits, and a set high bit means the arc goes on in the next byte:
        // 0x82 0x37 gives (2 << 7) | 0x37 = 256 + 55 = 311.
        arc = (arc << 7) | (oid.bytes[i] & 0x7Fu);
        if (oid.bytes[i] & 0x80u) continue;
        // The first finished value packs two arcs as 40 * first + second. The second arc reaches
        // 40 or more only under root 2, so everything from 80 up belongs to that root: 0x2B is 43
        // and gives "1.3", 0x2A is 42 and gives "1.2".
        if (out.empty()) {
            out = std::to_string(arc < 80 ? arc / 40 : 2) + "." +
                  std::to_string(arc < 80 ? arc % 40 : arc - 80);
        } else {
            out += "." + std::to_string(arc);
        }
        // Cleared only after a finished arc; the continue above skips this, so the bits of a
        // multi-byte arc pile up.
        arc = 0;
    }
    return out;
}

TEST(GssApiTest, OidConstants)
{
    const struct {
        const Oid& oid;
        const char* dotted;
    } cases[] = {
        {SpnegoOid(), "1.3.6.1.5.5.2"},
        {NtlmsspOid(), "1.3.6.1.4.1.311.2.2.10"},
        {HostBasedServiceOid(), "1.2.840.113554.1.2.1.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dotted);
        // The encoded bytes and the stored text are checked apart, so a slip in one of them cannot
        // hide behind the other.
        EXPECT_EQ(Dotted(c.oid), c.dotted);
        EXPECT_STREQ(c.oid.dotted, c.dotted);
    }
}

#ifdef NORVIK_HAVE_GSSAPI_HEADER
// Our declarations must have the layout and values of the system's bindings.
static_assert(sizeof(gss_buffer_desc) == sizeof(::gss_buffer_desc));
// Sizes alone would not notice two members of equal size trading places. Unqualified names are
// ours here, and the leading :: picks the system's.
static_assert(offsetof(gss_buffer_desc, length) == offsetof(::gss_buffer_desc, length));
static_assert(offsetof(gss_buffer_desc, value) == offsetof(::gss_buffer_desc, value));
static_assert(sizeof(gss_OID_desc) == sizeof(::gss_OID_desc));
static_assert(offsetof(gss_OID_desc, elements) == offsetof(::gss_OID_desc, elements));
static_assert(sizeof(gss_OID_set_desc) == sizeof(::gss_OID_set_desc));
static_assert(offsetof(gss_OID_set_desc, elements) == offsetof(::gss_OID_set_desc, elements));
static_assert(sizeof(OM_uint32) == sizeof(::OM_uint32));
static_assert(kMutualFlag == GSS_C_MUTUAL_FLAG && kDelegFlag == GSS_C_DELEG_FLAG);
static_assert(kReplayFlag == GSS_C_REPLAY_FLAG && kSequenceFlag == GSS_C_SEQUENCE_FLAG);
static_assert(kInitiate == GSS_C_INITIATE && kIndefinite == GSS_C_INDEFINITE);
static_assert(kGssCode == GSS_C_GSS_CODE && kMechCode == GSS_C_MECH_CODE);
static_assert(kComplete == GSS_S_COMPLETE && kContinueNeeded == GSS_S_CONTINUE_NEEDED);
// IsError has to look at the high bits only: routine errors such as GSS_S_BAD_NAME sit from bit 16
// up, while GSS_S_CONTINUE_NEEDED is a low supplementary bit and no failure.
static_assert(IsError(GSS_S_BAD_NAME) && IsError(GSS_S_NO_CRED) && IsError(GSS_S_FAILURE));
static_assert(!IsError(GSS_S_CONTINUE_NEEDED) && !IsError(GSS_S_COMPLETE));
#endif

// The library resolves GSSAPI at run time only: no undefined gss_ symbol, no dependency.
TEST(GssApiTest, LibraryLinksNoGssapiSymbol)
{
    Dl_info info{};
    // dladdr finds the loaded object that holds this function, so the tools below examine the very
    // file under test. Unlike many calls, it returns 0 on failure.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&SpnegoOid), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const std::string library = info.dli_fname;
    for (const std::string& command :
         {"nm -D --undefined-only '" + library + "'", "readelf -d '" + library + "'"}) {
        SCOPED_TRACE(command);
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        // The status of the shell comes back here, so a missing nm or readelf fails the test
        // instead of passing as output without a match.
        ASSERT_EQ(::pclose(pipe), 0);
        // Empty output would satisfy both searches below without having examined anything.
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output.find("gss_"), std::string::npos);
        EXPECT_EQ(output.find("libgssapi"), std::string::npos);
    }
}

TEST(GssApiTest, LoadNeedsEveryEntryPoint)
{
    const struct {
        const char* name;
        bool loaded;
    } cases[] = {
        {"libnorvikinet-no-such-gssapi.so.9", false},
        {"libm.so.6", false},  // loads, but has none of the entry points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv(kLibraryEnvironment, c.name, 1);
        // These refusals come before the first successful load, and they must not stick: the
        // Load() after the variable is unset has to succeed in the same process.
        EXPECT_EQ(Load() != nullptr, c.loaded);
    }
    ::unsetenv(kLibraryEnvironment);
    // A probe only, so that a machine without the library skips the rest rather than fails.
    void* module = ::dlopen(kDefaultLibrary, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) GTEST_SKIP() << "not installed: " << kDefaultLibrary;
    ::dlclose(module);
    const Functions* api = Load();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(Load(), api) << "loaded once";
    // A status text names the failure; GSS_S_BAD_NAME is 2 << 16.
    EXPECT_NE(StatusText(*api, 2u << 16, 0, nullptr).Find("name"), -1);
}

}  // namespace
}  // namespace norvik::platform::gss
