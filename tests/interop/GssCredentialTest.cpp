// Shared default credentials against gss-ntlmssp: one handle per mechanism while the
// environment naming the user's credentials stays, a new one when it changes, and a refusal
// that is not kept.
#include <norvikinet/platform/detail/GssCredential.h>

#include <norvikinet/mime/ENTLMSession.h>

#include "interop/KerberosRealm.h"
#include "support/EnvironmentVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvik::platform::gss {
namespace {

TEST(GssCredentialTest, OneHandlePerMechanismAndEnvironment)
{
    if (!test::NtlmsspInstalled()) GTEST_SKIP() << "not installed: gss-ntlmssp";
    const Functions* api = Load();
    ASSERT_NE(api, nullptr);
    test::ScratchFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string users = folder.Path() + "/users";
    const std::string others = folder.Path() + "/others";
    std::ofstream(others) << "NORVIK:carol:other-secret\n";

    OM_uint32 major = 0, minor = 0;
    // No user file yet: refused, and the refusal is not kept once the file is there.
    test::EnvironmentVariable file("NTLM_USER_FILE", users);
    EXPECT_EQ(DefaultCredential(*api, NtlmsspOid(), major, minor), nullptr);
    EXPECT_TRUE(IsError(major));
    std::ofstream(users) << "NORVIK:bob:secret\n";
    const auto first = DefaultCredential(*api, NtlmsspOid(), major, minor);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(IsError(major));
    EXPECT_EQ(DefaultCredential(*api, NtlmsspOid(), major, minor), first) << "shared";
    const auto spnego = DefaultCredential(*api, SpnegoOid(), major, minor);
    ASSERT_NE(spnego, nullptr);
    EXPECT_NE(spnego->Handle(), first->Handle()) << "each mechanism its own";

    {
        test::EnvironmentVariable changed("NTLM_USER_FILE", others);
        const auto other = DefaultCredential(*api, NtlmsspOid(), major, minor);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, first) << "another user's credentials";
        EXPECT_EQ(DefaultCredential(*api, NtlmsspOid(), major, minor), other);
    }
    // Back to the first environment: a handle acquired under it again, while the one a
    // holder kept is still whole.
    const auto again = DefaultCredential(*api, NtlmsspOid(), major, minor);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Environment(), first->Environment());
    EXPECT_NE(first->Handle(), nullptr);
}

// Sessions on several threads at once share one handle; each makes its own first token.
TEST(GssCredentialTest, SessionsOnSeveralThreadsShareOneHandle)
{
    if (!test::NtlmsspInstalled()) GTEST_SKIP() << "not installed: gss-ntlmssp";
    test::ScratchFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string users = folder.Path() + "/users";
    std::ofstream(users) << "NORVIK:bob:secret\n";
    test::EnvironmentVariable file("NTLM_USER_FILE", users);
    std::atomic<int> tokens{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                ENTLMSession session("NTLM", "GET", EInetURL("http://localhost/"));
                if (session.BuildNTLMNegociateAuthorizationString().StartsWith("NTLM TlRMTVNTUAAB"))
                    ++tokens;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(tokens.load(), 100);
}

}  // namespace
}  // namespace norvik::platform::gss
