// Fuzzes the second step of an NTLM or Negotiate session with any server challenge: the
// first input byte picks the package, the rest is the challenge's bytes (sent as Base64).
// The session runs on gss-ntlmssp with a throw-away user file and no Kerberos ticket.
#include <norvikinet/mime/ENTLMSession.h>
#include <norvikinet/streams/EBase64.h>

#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// gss-ntlmssp 1.2 never frees the digests it fetches from OpenSSL (nothing else here uses
// OpenSSL), and strndup()s names from unterminated buffers, which strict_string_checks reports.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:gssntlmssp.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\nleak:gssntlmssp.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

// The user file lives in memory only, so that a crashing run leaves no file behind.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int fd = ::memfd_create("norvik-fuzz-ntlm-users", 0);
    if (fd >= 0) {
        const char line[] = "FUZZ:user:fuzz-only-password\n";
        if (::write(fd, line, sizeof line - 1) < 0) std::perror("write");
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        ::setenv("NTLM_USER_FILE", path.c_str(), 1);
    }
    ::setenv("KRB5CCNAME", "FILE:/nonexistent/norvik-fuzz-ccache", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const char* package = (data[0] & 1) ? "Negotiate" : "NTLM";
    norvik::ENTLMSession session(package, "GET", norvik::EInetURL("http://localhost/"));
    if (session.BuildNTLMNegociateAuthorizationString().IsEmpty()) return 0;
    const norvik::Chaine challenge =
        norvik::EBase64::Encode(data + 1, static_cast<unsigned int>(size - 1), true);
    (void)session.BuildNTLMAuthenticateAuthorizationString(challenge);
    return 0;
}
