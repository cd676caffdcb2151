// The throw-away realm of the authentication tests leaves nothing behind, even when the test
// process dies without cleaning up (a crash, a sanitizer's abort, a kill).
#include "interop/KerberosRealm.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvik::test {
namespace {

constexpr auto kExitBound = std::chrono::seconds(20);

// Reaps `pid`, a child of this process; false when it is not one or still runs after the bound.
bool Reaped(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + kExitBound;
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::poll(nullptr, 0, 10);
    }
}

TEST(KerberosRealmTest, ADyingTestProcessLeavesNothingBehind)
{
    const std::string missing = KerberosRealm::MissingPrograms();
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    // The orphans of the dying process come to this one, so that their end can be awaited.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t dying = ::fork();
    ASSERT_GE(dying, 0);
    if (dying == 0) {
        ::close(report[0]);
        auto* realm = new KerberosRealm();  // never destroyed: the process just ends
        const bool started = realm->Start().empty();
        const std::string line = std::to_string(realm->KdcPid()) + " " +
                                 std::to_string(realm->WatcherPid()) + " " + realm->Folder();
        const bool written =
            ::write(report[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::_exit(started && written ? 0 : 1);
    }
    ::close(report[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(dying, &status, 0), dying);
    std::istringstream in(line);
    pid_t kdc = -1, watcher = -1;
    std::string folder;
    in >> kdc >> watcher >> folder;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the realm started: " << line;
    ASSERT_GT(kdc, 0) << line;
    ASSERT_GT(watcher, 0) << line;
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(Reaped(kdc)) << "the KDC ends with the test process";
    EXPECT_TRUE(Reaped(watcher));
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace norvik::test
