// Resident memory over 20,000 NTLM sessions, each making its first token, through
// ENTLMSession (credentials shared by the sessions) and, side by side, the same work with
// credentials acquired and released per session as the sessions once did. Each way runs in a
// child process of its own from the same start; gss-ntlmssp reads a throw-away user file.
// Not a Google Benchmark: the figure is memory, printed before and after.
#include <norvikinet/mime/ENTLMSession.h>
#include <norvikinet/platform/detail/GssApi.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace norvik;
namespace gss = platform::gss;

constexpr int kSessions = 20000;

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The library's way: one ENTLMSession per authentication.
bool Sessions(int count)
{
    for (int i = 0; i < count; ++i) {
        ENTLMSession session("NTLM", "GET", EInetURL("http://localhost/"));
        if (session.BuildNTLMNegociateAuthorizationString().IsEmpty()) return false;
    }
    return true;
}

// The former way: credentials acquired and released around each first step.
bool AcquirePerSession(int count)
{
    const gss::Functions* api = gss::Load();
    if (api == nullptr) return false;
    const gss::Oid& mech = gss::NtlmsspOid();
    gss::gss_OID_desc oid{mech.length, const_cast<unsigned char*>(mech.bytes)};
    gss::gss_OID_set_desc mechs{1, &oid};
    const gss::Oid& hostBased = gss::HostBasedServiceOid();
    gss::gss_OID_desc nameType{hostBased.length, const_cast<unsigned char*>(hostBased.bytes)};
    char target[] = "HTTP@localhost";
    for (int i = 0; i < count; ++i) {
        gss::OM_uint32 minor = 0;
        gss::gss_cred_id_t cred = nullptr;
        if (gss::IsError(api->acquire_cred(&minor, nullptr, gss::kIndefinite, &mechs,
                                           gss::kInitiate, &cred, nullptr, nullptr)))
            return false;
        gss::gss_buffer_desc text{std::strlen(target), target};
        gss::gss_name_t name = nullptr;
        api->import_name(&minor, &text, &nameType, &name);
        gss::gss_ctx_id_t context = nullptr;
        gss::gss_buffer_desc out{0, nullptr};
        const gss::OM_uint32 major =
            api->init_sec_context(&minor, cred, &context, name, &oid, gss::kMutualFlag, 0, nullptr,
                                  nullptr, nullptr, &out, nullptr, nullptr);
        api->release_buffer(&minor, &out);
        api->delete_sec_context(&minor, &context, nullptr);
        api->release_name(&minor, &name);
        api->release_cred(&minor, &cred);
        if (gss::IsError(major)) return false;
    }
    return true;
}

// Runs `work` in a child: a warm-up of 100 sessions (libraries loaded, pools grown), then
// the count. Prints the resident sizes; false when the child failed.
bool Measure(const char* label, bool (*work)(int))
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (!work(100)) ::_exit(1);
        const long before = ResidentKiB();
        if (!work(kSessions)) ::_exit(1);
        const long after = ResidentKiB();
        std::printf("%-34s %9ld KiB %9ld KiB %+9ld KiB %7.2f KiB/session\n", label, before, after,
                    after - before, double(after - before) / kSessions);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main()
{
    char folder[] = "/tmp/norvik-ntlm-memory-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    const std::string users = std::string(folder) + "/users";
    std::ofstream(users) << "NORVIK:bob:secret\n";
    ::setenv("NTLM_USER_FILE", users.c_str(), 1);

    std::printf("%d NTLM first steps\n%-34s %13s %13s %13s\n", kSessions, "way", "before", "after",
                "growth");
    const bool ours = Measure("ENTLMSession (shared credentials)", Sessions);
    const bool former = Measure("acquire per session (former)", AcquirePerSession);
    std::filesystem::remove_all(folder);
    if (!ours || !former) {
        std::printf("skipped: gss-ntlmssp gave no NTLM token here\n");
        return 0;
    }
    return 0;
}
