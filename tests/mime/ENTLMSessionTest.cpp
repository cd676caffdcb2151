// ENTLMSession without a usable provider, its target name and the values it keeps. The
// exchanges with a real realm are in tests/interop.
#include <norvikinet/mime/ENTLMSession.h>

#include <norvikinet/platform/detail/GssApi.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdlib>

namespace norvik {
namespace {

// Sets the library name hook for the life of the object.
class LibraryName {
public:
    explicit LibraryName(const char* name)
    {
        ::setenv(platform::gss::kLibraryEnvironment, name, 1);
    }
    ~LibraryName() { ::unsetenv(platform::gss::kLibraryEnvironment); }
};

bool SystemGssapiPresent()
{
    void* module = ::dlopen(platform::gss::kDefaultLibrary, RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) ::dlclose(module);
    return module != nullptr;
}

TEST(ENTLMSessionTest, WithoutAProviderEveryTokenIsEmpty)
{
    // A library that is not there, and one that lacks the entry points.
    for (const char* library : {"libnorvikinet-no-such-gssapi.so.9", "libm.so.6"}) {
        LibraryName hook(library);
        for (const char* package : {"NTLM", "Negotiate", "ntlm"}) {
            SCOPED_TRACE(std::string(library) + " " + package);
            ENTLMSession session(package, "POST", EInetURL("http://localhost/form"));
            EXPECT_FALSE(session.IsDLLLoaded());
            EXPECT_FALSE(session.AcquireCredentialsHandleA());
            EXPECT_EQ(session.GetNegociateToken(), nullptr);
            EXPECT_TRUE(session.BuildNTLMNegociateAuthorizationString().IsEmpty());
            EXPECT_EQ(session.BuildAuthenticateToken("TlRMTVNTUAACAAAA"), nullptr);
            EXPECT_TRUE(
                session.BuildNTLMAuthenticateAuthorizationString("TlRMTVNTUAACAAAA").IsEmpty());
            session.FreeCredentialsHandle();
            EXPECT_EQ(session.Package(), package);
            EXPECT_EQ(session.HTTPMethod(), "POST");
            EXPECT_EQ(session.URI().Server(), "localhost");
        }
    }
}

TEST(ENTLMSessionTest, LibraryHookTakesOnlyABareName)
{
    if (!SystemGssapiPresent()) GTEST_SKIP() << "not installed: " << platform::gss::kDefaultLibrary;
    // A path is ignored: the default library is loaded instead.
    LibraryName hook("/nonexistent/libgssapi_krb5.so.2");
    ENTLMSession session("NTLM", "GET", EInetURL("http://localhost/"));
    EXPECT_TRUE(session.IsDLLLoaded());
}

TEST(ENTLMSessionTest, UnknownPackageHasNoCredentials)
{
    if (!SystemGssapiPresent()) GTEST_SKIP() << "not installed: " << platform::gss::kDefaultLibrary;
    for (const char* package : {"Kerberos", "Basic", "", "NTLM2"}) {
        SCOPED_TRACE(package);
        ENTLMSession session(package, "GET", EInetURL("http://localhost/"));
        EXPECT_TRUE(session.IsDLLLoaded());
        EXPECT_FALSE(session.AcquireCredentialsHandleA());
        EXPECT_TRUE(session.BuildNTLMNegociateAuthorizationString().IsEmpty());
        EXPECT_TRUE(session.BuildNTLMAuthenticateAuthorizationString("YII=").IsEmpty());
    }
}

TEST(ENTLMSessionTest, TargetIsTheHostOfTheURL)
{
    LibraryName hook("libnorvikinet-no-such-gssapi.so.9");
    const struct {
        const char* url;
        const char* target;
    } cases[] = {
        {"http://localhost/index.html", "HTTP@localhost"},
        {"https://intranet.example.com:8443/a/b?c=d#e", "HTTP@intranet.example.com"},
        {"http://user:secret@proxy.example.org/", "HTTP@proxy.example.org"},
        {"http://192.0.2.7:8080", "HTTP@192.0.2.7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        for (const char* package : {"Negotiate", "NTLM"}) {
            ENTLMSession session(package, "GET", EInetURL(c.url));
            EXPECT_EQ(session.TargetName(), c.target);
        }
    }
}

}  // namespace
}  // namespace norvik
