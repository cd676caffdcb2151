// The server log: header lines once, one well-formed record per call, the default file and
// its cleaned folder names, appends from many threads, and a writer killed mid-record.
#include <norvikinet/http_server/EHTTPServerLog.h>

#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/platform/Socket.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvik {
namespace {

using test::ScratchDir;

// Checks the server log at two levels: FormatRecord and CleanFolderName are compared directly with
// expected text, while AddLog writes real files in a scratch folder that are read back and cut
// into lines by this function. A new file starts with two header lines, so the counts below are
// two plus the number of records. The fixture points the default log's folder at its own scratch
// folder through the environment. The last two tests put the file under stress, with many threads
// and with a child process that is killed while it writes.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));  // a cut line, without its CR LF
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A fixed client address, so that the address field of a record is known. The port does not appear
// in the record.
platform::SockAddrStorage Loopback()
{
    platform::SockAddrStorage a;
    platform::SetIPv4(a.Get(), 127, 0, 0, 1, 40000);
    return a;
}

// A whole record line: time stamp, result letter, address, three quoted fields and an optional
// message. The first three quoted fields may hold no quote, not even a doubled one, which suits
// the plain values used with it.
const std::regex kRecord(
    R"(\d{8}T\d{6}Z,[IERO],\d+\.\d+\.\d+\.\d+,"[^"]*","[^"]*","[^"]*"(,".*")?)");

TEST(EHTTPServerLogTest, HeaderLinesOnceThenOneRecordPerCall)
{
    ScratchDir dir;
    EHTTPServerLog log(8080, Chaine(dir.File("log.txt")));
    auto client = Loopback();
    EXPECT_TRUE(log.AddLog(EHTTPServerLog::RequestOk, client.Get(), "GET", "/a?b=c", ""));
    EXPECT_TRUE(
        log.AddLog(EHTTPServerLog::RequestIntrusion, client.Get(), "POST", "/x", "Referer host"));
    const std::string text = ScratchDir::Read(dir.File("log.txt"));
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "# HTTP Server log");
    EXPECT_EQ(lines[1], "DATE,RESULT,ADDRESS,HOST,METHOD,URI,MSG");
    const std::string host = platform::HostNameOf(client.Get()).ToStdString();
    const std::string shown = host.empty() ? "<unknown>" : host;
    // No message: six fields, ending after the URI's quote.
    const std::string okTail = ",O,127.0.0.1,\"" + shown + "\",\"GET\",\"/a?b=c\"";
    // Makes sure that the line is long enough for the substr calls that follow.
    ASSERT_GT(lines[2].size(), okTail.size());
    // The time stamp takes 8 + 1 + 6 + 1 = 16 characters and the rest of the line is fixed.
    EXPECT_EQ(lines[2].substr(16), okTail);
    EXPECT_TRUE(std::regex_match(lines[2].substr(0, 16), std::regex(R"(\d{8}T\d{6}Z)")));
    EXPECT_EQ(lines[3].substr(16),
              ",I,127.0.0.1,\"" + shown + "\",\"POST\",\"/x\",\"Referer host\"");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    // A removed file comes back with its header lines.
    ASSERT_EQ(::unlink(dir.File("log.txt").c_str()), 0);
    // The same log object is used after the removal, so a record must not depend on the file that
    // was there before.
    EXPECT_TRUE(log.AddLog(EHTTPServerLog::RequestError, client.Get(), "", "", "time-out"));
    EXPECT_EQ(Lines(ScratchDir::Read(dir.File("log.txt"))).size(), 3u);
}

// An empty message drops the last field with its comma, whereas an empty method or URI stays as
// "". CR LF turns into one space, but LF CR is no pair and gives two: "a\n\rb" is logged as "a
// b".
TEST(EHTTPServerLogTest, RecordFields)
{
    const struct {
        const char* name;
        EHTTPServerLog::RequestType type;
        const char *host, *method, *uri, *message;
        const char* expected;
    } cases[] = {
        {"each letter: I", EHTTPServerLog::RequestIntrusion, "h", "", "", "",
         "D,I,1.2.3.4,\"h\",\"\",\"\""},
        {"E", EHTTPServerLog::RequestError, "h", "", "", "", "D,E,1.2.3.4,\"h\",\"\",\"\""},
        {"R", EHTTPServerLog::RequestRejected, "h", "", "", "", "D,R,1.2.3.4,\"h\",\"\",\"\""},
        {"O", EHTTPServerLog::RequestOk, "h", "", "", "", "D,O,1.2.3.4,\"h\",\"\",\"\""},
        {"a two-line message is one line", EHTTPServerLog::RequestError, "h", "GET", "/",
         "first\r\nsecond", "D,E,1.2.3.4,\"h\",\"GET\",\"/\",\"first second\""},
        {"lone CR and LF anywhere", EHTTPServerLog::RequestError, "h", "G\nET", "/\r", "a\n\rb",
         "D,E,1.2.3.4,\"h\",\"G ET\",\"/ \",\"a  b\""},
        {"quotes doubled, commas kept", EHTTPServerLog::RequestOk, "h", "GET", "/a\",\"b",
         "say \"x\", y", "D,O,1.2.3.4,\"h\",\"GET\",\"/a\"\",\"\"b\",\"say \"\"x\"\", y\""},
        {"unknown host", EHTTPServerLog::RequestOk, "<unknown>", "GET", "/", "",
         "D,O,1.2.3.4,\"<unknown>\",\"GET\",\"/\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The date is an argument, so a plain "D" keeps the expected text constant.
        EXPECT_EQ(EHTTPServerLog::FormatRecord("D", c.type, "1.2.3.4", c.host, c.method, c.uri,
                                               c.message),
                  Chaine(c.expected) + "\r\n");
    }
}

TEST(EHTTPServerLogTest, LongFieldsKeepEveryByteAndEscapeEverySpecialOne)
{
    // Fields around and past 16 bytes, with a quote, CR, LF or CR LF at each place among
    // bytes above 127 and just above '"': the record holds the field as the rule says.
    const auto expected = [](const std::string& field) {
        std::string out = "\"";
        for (std::size_t i = 0; i < field.size(); ++i) {
            const char c = field[i];
            // Steps over the LF of a pair while c still holds the CR, so the branch below writes
            // one space for both.
            if (c == '\r' && i + 1 < field.size() && field[i + 1] == '\n') ++i;
            if (c == '\r' || c == '\n') {
                out += ' ';
            } else {
                // A quote is doubled by writing one extra before the character itself.
                if (c == '"') out += '"';
                out += c;
            }
        }
        return out + "\"";
    };
    // Six bytes: #, 0xE9, a, 0xFF, $ and b. The literal is split after \xe9 because the a that
    // follows would otherwise be read as another hex digit.
    const std::string fill(
        "#\xe9"
        "a\xff"
        "$b",
        6);
    // The lengths run past 16 and 32, so the special character falls before, on and after those
    // positions.
    for (std::size_t n = 1; n <= 40; ++n) {
        std::string plain;
        for (std::size_t i = 0; i < n; ++i) plain += fill[i % fill.size()];
        for (const std::string special : {"\"", "\r", "\n", "\r\n"}) {
            // Since at stays below n, at least one ordinary byte follows the special one in each
            // field.
            for (std::size_t at = 0; at < n; ++at) {
                const std::string field = plain.substr(0, at) + special + plain.substr(at);
                SCOPED_TRACE(std::to_string(n) + " " + std::to_string(at));
                EXPECT_EQ(EHTTPServerLog::FormatRecord("D", EHTTPServerLog::RequestOk, "1.2.3.4",
                                                       "h", "GET", Chaine(field), "")
                              .ToStdString(),
                          "D,O,1.2.3.4,\"h\",\"GET\"," + expected(field) + "\r\n");
            }
        }
    }
}

TEST(EHTTPServerLogTest, FolderNamesAreCleaned)
{
    // Forbidden characters are removed, not replaced, but line ends and tabs become a space, one
    // for a whole "\r\r\n". A reserved name gets an underscore only when it is the entire name:
    // "con" does, "nul.txt" and "COM10" do not. A name of which nothing remains becomes "_", as
    // for "..".
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a/b:c", "abc"},
        {"Acme/Inc", "AcmeInc"},
        {"Norvik", "Norvik"},
        {"con", "con_"},
        {"LPT9", "LPT9_"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"nul.txt", "nul.txt"},
        {"", "_"},
        {"..", "_"},
        {"  lead and trail. . ", "lead and trail"},
        {"two\r\nlines\r\r\nthree\rfour\nfive\tsix", "two lines three four five six"},
        {"<>:\"/\\|?*", "_"},
        {"ctl\x01\x1f", "ctl"},
        {"caf\xe9", "caf\xe9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EHTTPServerLog::CleanFolderName(c.name), Chaine(c.expected));
    }
}

// Gives each test a fresh state folder for the default log file and names that need cleaning. The
// folder "state" is only named here and not created, so a test can decide what stands in its
// place.
class DefaultLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_STATE_HOME", m_dir.File("state").c_str(), 1);
        AppInfo::SetSocietyID("Acme/Inc");
        AppInfo::SetName("my:app");
    }
    // The variable belongs to the process, so it is removed before later tests could pick up this
    // scratch folder.
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }
    ScratchDir m_dir;
};

TEST_F(DefaultLogTest, ThePortsFileInThePublishersAndApplicationsFolder)
{
    // Port 0 names the file, whatever port the system chooses later.
    EHTTPServerLog log(0, "");
    // The publisher's name is computed once per process: "AcmeInc" when this test runs
    // first, as it does under ctest.
    const std::string path = log.FilePath().ToStdString();
    const std::string state = m_dir.File("state/");
    ASSERT_EQ(path.rfind(state, 0), 0u) << path;
    const std::string below = path.substr(state.size());
    // Both searches must hit the same place, which means that exactly one folder lies above the
    // application's: in "AcmeInc/myapp/HTTPServer_0.log" both give 7.
    ASSERT_EQ(below.find('/'), below.find("/myapp/HTTPServer_0.log")) << path;
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(below, "AcmeInc/myapp/HTTPServer_0.log");
    }
    const std::string folder =
        path.substr(0, path.size() - std::string("/HTTPServer_0.log").size());
    struct stat st {};
    // The folder is there before the first record is written.
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may enter or list the folder; the mask leaves out the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto client = Loopback();
    EXPECT_TRUE(log.AddLog(EHTTPServerLog::RequestOk, client.Get(), "GET", "/", ""));
    EXPECT_EQ(Lines(ScratchDir::Read(folder + "/HTTPServer_0.log")).size(), 3u);
}

TEST_F(DefaultLogTest, AFolderThatCannotBeMadeLosesTheRecordOnly)
{
    // A plain file in the folder's place makes its creation fail for every user, which missing
    // permissions would not do for root.
    ScratchDir::Write(m_dir.File("state"), "a file where the folder should be");
    // Constructing the log must not throw; the failure shows only as the false result of AddLog.
    EHTTPServerLog log(81, "");
    auto client = Loopback();
    EXPECT_FALSE(log.AddLog(EHTTPServerLog::RequestOk, client.Get(), "GET", "/", ""));
}

TEST(EHTTPServerLogTest, ConcurrentAppendsNeverInterleave)
{
    ScratchDir dir;
    EHTTPServerLog log(1, Chaine(dir.File("log")));
    constexpr int kThreads = 8, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto client = Loopback();
            // Each thread has its own letter and length, from 200 to 550 characters, so the
            // records differ in size.
            const Chaine msg(std::string(200 + t * 50, static_cast<char>('a' + t)));
            for (int i = 0; i < kEach; ++i) {
                EXPECT_TRUE(log.AddLog(EHTTPServerLog::RequestOk, client.Get(), "GET", "/", msg));
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto lines = Lines(ScratchDir::Read(dir.File("log")));
    // 2 + 8 * 50 = 402 lines. The count also shows that the header lines were written once,
    // although eight threads raced for the first record.
    ASSERT_EQ(lines.size(), 2u + kThreads * kEach);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], kRecord)) << lines[i];
    }
}

// Records are whole writes: a process killed while appending leaves every earlier record
// whole. Only the one being written may be cut: the kernel ends a write to a file early, between
// two pages, for a fatal signal.
TEST(EHTTPServerLogTest, AWriterKilledMidRecordLeavesWholeRecords)
{
    ScratchDir dir;
    const std::string path = dir.File("log");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        EHTTPServerLog log(2, Chaine(path));
        auto client = Loopback();
        const Chaine msg(std::string(3000, 'm'));
        // The child never leaves this loop, so it cannot run on into the rest of the test; only
        // the signal ends it.
        for (;;) log.AddLog(EHTTPServerLog::RequestOk, client.Get(), "GET", "/", msg);
    }
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the child has clearly begun to write, for 30 seconds at most. The count includes
    // the two header lines and perhaps a line still being written.
    while (seen < 50 && std::chrono::steady_clock::now() < deadline) {
        seen = Lines(ScratchDir::Read(path)).size();
        std::this_thread::yield();
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    // Once the child has been waited for, nothing more is written and the file read below is
    // final.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tested only now, so that a failure does not leave the child running.
    ASSERT_GE(seen, 50u);
    const std::string text = ScratchDir::Read(path);
    auto lines = Lines(text);
    const bool cut = text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0;
    if (cut) {
        // The beginning of a record like the others (their dates may differ), nothing else.
        const std::string last = lines.back();
        lines.pop_back();
        ASSERT_FALSE(lines.empty());
        const std::string& whole = lines.back();
        // The time stamps may differ, so the comparison starts at the first comma of each line. A
        // cut line of 22 characters with its comma at 16 must equal the 6 characters from the
        // comma on in the whole record.
        const std::size_t a = last.find(','), b = whole.find(',');
        if (a == std::string::npos) {
            // Cut inside the time stamp: only its own characters may be there.
            EXPECT_EQ(last.find_first_not_of("0123456789TZ"), std::string::npos) << last;
        } else {
            ASSERT_NE(b, std::string::npos);
            EXPECT_EQ(whole.compare(b, last.size() - a, last, a), 0) << last;
        }
    }
    // The 1 allows for a cut last line, which seen may have counted and which was taken off above.
    ASSERT_GE(lines.size() + 1, seen);  // nothing seen before the kill was lost
    for (std::size_t i = 2; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], kRecord)) << i;
    }
}

}  // namespace
}  // namespace norvik
