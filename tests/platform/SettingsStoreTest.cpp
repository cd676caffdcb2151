// The settings file: created private, replaced atomically, no update lost between threads and
// processes, readable after a writer is killed in the middle of a write.
#include <norvikinet/platform/SettingsStore.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

using test::ScratchDir;

// A literal with its NUL bytes.
template <std::size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

unsigned int ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

TEST(SettingsStoreTest, CreatesItsFolderAndFilesPrivate)
{
    ScratchDir dir;
    const std::string folder = dir.File("a/b");
    SettingsStore store(folder + "/s.ini");
    std::string v;
    EXPECT_FALSE(store.Get("S", "k", v));
    EXPECT_FALSE(std::filesystem::exists(folder));  // reading creates nothing
    ASSERT_TRUE(store.Set("S", "k", "v"));
    EXPECT_EQ(ModeOf(dir.File("a")), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder + "/s.ini"), 0600u);
    EXPECT_EQ(ModeOf(folder + "/s.ini.lock"), 0600u);
    ASSERT_TRUE(SettingsStore(folder + "/s.ini").Get("S", "k", v));
    EXPECT_EQ(v, "v");
}

TEST(SettingsStoreTest, ReplacementLeavesNoTemporaryFiles)
{
    ScratchDir dir;
    SettingsStore store(dir.File("s.ini"));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(store.Set("S", "k" + std::to_string(i % 7), "v"));
    ASSERT_TRUE(store.Remove("S", "k0"));
    ASSERT_TRUE(store.Remove("S", "missing"));
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"s.ini", "s.ini.lock"}));
}

TEST(SettingsStoreTest, ADamagedFileKeepsItsGoodValuesThroughAWrite)
{
    ScratchDir dir;
    const std::string path = dir.File("s.ini");
    ScratchDir::Write(path, Bytes("[S]\nkeep=1\n\x00\xff\xfe[broken\nlost=1\n[S]\nk"));
    SettingsStore store(path);
    ASSERT_TRUE(store.Set("S", "new", "2"));
    std::string v;
    ASSERT_TRUE(store.Get("S", "keep", v));
    EXPECT_EQ(v, "1");
    ASSERT_TRUE(store.Get("S", "new", v));
    EXPECT_EQ(v, "2");
}

TEST(SettingsStoreTest, AFileThatCannotBeReadIsNotReplaced)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ScratchDir dir;
    const std::string path = dir.File("s.ini");
    ScratchDir::Write(path, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    SettingsStore store(path);
    int error = 0;
    EXPECT_FALSE(store.Set("S", "other", "2", &error));
    EXPECT_EQ(error, EACCES);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ScratchDir::Read(path), "[S]\nk=1\n");
}

// Threads of this process and two other processes write distinct values at once: every one
// of them must be in the file at the end.
TEST(SettingsStoreTest, NoUpdateIsLostBetweenThreadsAndProcesses)
{
    ScratchDir dir;
    const std::string path = dir.File("s.ini");
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SettingsStore store(path);
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                ok = store.Set("S", "p" + std::to_string(p) + "-" + std::to_string(i), "x") && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            SettingsStore store(path);
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(store.Set("S", "t" + std::to_string(t) + "-" + std::to_string(i), "x"));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const IniDocument doc = SettingsStore(path).Read();
    ASSERT_EQ(doc.Sections().size(), 1u);
    EXPECT_EQ(doc.Sections()[0].values.size(), static_cast<std::size_t>(6 * kEach));
}

// A writer killed at any moment leaves the old file or the new one: every value it had
// written before is there, in order, and the lock it held is free again.
TEST(SettingsStoreTest, AWriterKilledMidWriteLosesNothingWrittenBefore)
{
    ScratchDir dir;
    const std::string path = dir.File("s.ini");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SettingsStore store(path);
        // A long value makes each write take a while, so the kill is likely to land inside one.
        const std::string filler(64 * 1024, 'f');
        store.Set("S", "filler", filler);
        for (int i = 0;; ++i) store.Set("S", "k" + std::to_string(i), std::to_string(i));
    }
    SettingsStore store(path);
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen < 30 && std::chrono::steady_clock::now() < deadline) {
        const IniDocument now = store.Read();
        seen = now.Sections().empty() ? 0 : now.Sections()[0].values.size();
        std::this_thread::yield();
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_GE(seen, 30u);

    const IniDocument doc = store.Read();
    ASSERT_EQ(doc.Sections().size(), 1u);
    const auto& values = doc.Sections()[0].values;
    ASSERT_GE(values.size(), 30u);
    EXPECT_EQ(values[0].first, "filler");
    for (std::size_t i = 1; i < values.size(); ++i) {
        EXPECT_EQ(values[i].first, "k" + std::to_string(i - 1));
        EXPECT_EQ(values[i].second, std::to_string(i - 1));
    }
    ASSERT_TRUE(store.Set("S", "after", "1"));
    EXPECT_EQ(store.Read().Sections()[0].values.size(), values.size() + 1);
}

}  // namespace
}  // namespace norvik::platform
