// The server over real loopback connections: the answer, the log record and the notice of each
// kind of request, the registry by port, Stop with a worker still reading, the worker limit,
// the reuse of worker threads, and a process without a descriptor left.
#include <norvikinet/http_server/EHTTPServer.h>

#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/EHTTPServerPageBase.h>
#include <norvikinet/http_server/EHTTPServerPageNode.h>
#include <norvikinet/platform/SockAddrIn.h>

#include <http_server/ServerHarness.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fcntl.h>
#include <sched.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

namespace norvik {
namespace {

using namespace std::chrono_literals;
using test::BodyOf;
using test::HeaderOf;
using test::StatusOf;

// A page that answers "hello" (or the body it received) and refuses on request: a header
// "X-Refuse: header" refuses the header, "X-Refuse: body" the full request, a path holding
// "fail" answers 500 from SendPage.
class TestPage : public EHTTPServerPageBase {
public:
    TestPage() : EHTTPServerPageBase("GET,HEAD,POST") {}
    class Session : public CSessionBase {
    public:
        explicit Session(TestPage* page) : CSessionBase(*page) {}
        bool SetRequestHeader(const EHTTPHeader& header) override
        {
            if (Refuses(header, "header")) SetError(EHTTPStatusLine::Conflict);
            return CSessionBase::SetRequestHeader(header);
        }
        bool SetFullRequest(EHTTPReadRequest& request) override
        {
            request.ExtractAll();
            m_body = request.Body();
            m_uri = request.URI();
            if (Refuses(*HeaderRequest(), "body")) {
                SetError(EHTTPStatusLine::UnsupportedMediaType);
            }
            return CSessionBase::SetFullRequest(request);
        }
        void SendPage(EHTTPSendResponse& response) override
        {
            if (m_uri.Find("fail") >= 0) {
                response.SetStatus(EHTTPStatusLine::InternalServerError, EHTTP::HTTP10, Chaine());
            }
            response.Doc().AddData(m_body.IsEmpty() ? Chaine("hello") : m_body, "text/plain", "");
            response.SendAll();
        }

    private:
        static bool Refuses(const EHTTPHeader& header, const char* what)
        {
            return header.Exist("X-Refuse") && header["X-Refuse"].Value() == what;
        }
        Chaine m_body;
        Chaine m_uri;
    };
    CSessionBase* AllocSession() override { return new Session(this); }
};

// Answers kBigAnswerBytes of a repeating pattern: more than a client with small buffers takes
// in before it reads.
constexpr std::size_t kBigAnswerBytes = 512 * 1024;
std::string BigAnswer()
{
    std::string text(kBigAnswerBytes, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}
class BigPage : public EHTTPServerPageBase {
public:
    BigPage() : EHTTPServerPageBase("GET") {}
    class Session : public CSessionBase {
    public:
        explicit Session(BigPage* page) : CSessionBase(*page) {}
        void SendPage(EHTTPSendResponse& response) override
        {
            const std::string text = BigAnswer();
            response.Doc().AddData(Chaine(text.data(), static_cast<int>(text.size())),
                                   "application/octet-stream", "");
            response.SendAll();
        }
    };
    CSessionBase* AllocSession() override { return new Session(this); }
};

// Answers how many requests its thread has served so far, this one included (above 1, the
// thread served an earlier connection), then its thread's scheduling policy.
class ThreadNotingPage : public EHTTPServerPageBase {
public:
    ThreadNotingPage() : EHTTPServerPageBase("GET") {}
    class Session : public CSessionBase {
    public:
        explicit Session(ThreadNotingPage* page) : CSessionBase(*page) {}
        void SendPage(EHTTPSendResponse& response) override
        {
            thread_local int served = 0;
            response.Doc().AddData(Chaine::Format("%d %d", ++served, ::sched_getscheduler(0)),
                                   "text/plain", "");
            response.SendAll();
        }
    };
    CSessionBase* AllocSession() override { return new Session(this); }
};

// Takes every descriptor the process may still open (under a lowered limit, so that filling is
// quick), leaving `leave` free; gives them back and restores the limit at the end.
class DescriptorFiller {
public:
    explicit DescriptorFiller(int leave = 0)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(probe);
        rlimit lowered = m_old;
        lowered.rlim_cur = std::min<rlim_t>(m_old.rlim_cur, static_cast<rlim_t>(probe) + 64);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int i = 0; i < 100000; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                m_full = errno == EMFILE;
                break;
            }
            m_fds.push_back(fd);
        }
        for (int i = 0; i < leave && !m_fds.empty(); ++i) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
    }
    ~DescriptorFiller()
    {
        for (const int fd : m_fds) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_old);
    }
    DescriptorFiller(const DescriptorFiller&) = delete;
    DescriptorFiller& operator=(const DescriptorFiller&) = delete;
    bool Full() const { return m_full; }

private:
    rlimit m_old{};
    std::vector<int> m_fds;
    bool m_full = false;
};

// Connects an existing socket to the server on loopback.
bool ConnectSocketTo(int fd, unsigned short port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.emplace(0);
        server->SetPageHandler(EInetURL("/page"), new TestPage, true);
        server->SetRequestWait(1);
        server->SetCloseWait(2);
        ASSERT_TRUE(server->Start());
        port = server->Port();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        if (server) server->Stop();
    }
    std::string Ask(const std::string& request)
    {
        std::string answer;
        EXPECT_TRUE(test::RunClient([&] { answer = test::Exchange(port, request); }));
        return answer;
    }
    std::vector<std::string> StopAndReadLog()
    {
        server->Stop();
        return test::LogRecords(server->Log().FilePath().c_str());
    }

    test::LogFolder logFolder;  // before the server: its log file goes there
    std::optional<test::RecordingServer> server;
    unsigned short port = 0;
};

struct RequestCase {
    const char* name;
    std::string request;
    unsigned int maxRequest;
    int status;     // 0: no answer at all
    bool body;      // the answer has a body
    char letter;    // the log record's
    int intrusion;  // the notice's type, -1 for none
};

TEST_F(ServerTest, EachKindOfRequestGetsItsAnswerRecordAndNotice)
{
    const std::string longUri(5000, 'a');
    const RequestCase cases[] = {
        {"plain GET", "GET /page HTTP/1.0\r\n\r\n", 0, 200, true, 'O', -1},
        {"below the page, any case", "GET /PAGE/sub HTTP/1.1\r\nHost: x\r\n\r\n", 0, 200, true, 'O',
         -1},
        {"HEAD", "HEAD /page HTTP/1.0\r\n\r\n", 0, 200, false, 'O', -1},
        {"POST with body", "POST /page HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd", 0, 200, true,
         'O', -1},
        {"no page", "GET /nothing HTTP/1.0\r\n\r\n", 0, 404, false, 'I',
         sIntrusionInfos::IntrusionInvalidRequest},
        {"method not allowed", "DELETE /page HTTP/1.0\r\n\r\n", 0, 405, false, 'I',
         sIntrusionInfos::IntrusionInvalidRequest},
        {"one part", "GET\r\n\r\n", 0, 400, false, 'I', sIntrusionInfos::IntrusionSyntax},
        {"four parts", "GET /page HTTP/1.0 x\r\n\r\n", 0, 400, false, 'I',
         sIntrusionInfos::IntrusionSyntax},
        {"request line of 5000 bytes", "GET /" + longUri + " HTTP/1.0\r\n\r\n", 0, 414, false, 'I',
         sIntrusionInfos::IntrusionSyntax},
        {"too large", "POST /page HTTP/1.0\r\nContent-Length: 10\r\n\r\n0123456789", 5, 403, false,
         'I', sIntrusionInfos::IntrusionRequestTooLarge},
        {"at the limit", "POST /page HTTP/1.0\r\nContent-Length: 5\r\n\r\n01234", 5, 200, true, 'O',
         -1},
        {"Referer of another host", "GET /page HTTP/1.0\r\nReferer: http://example.com/f\r\n\r\n",
         0, 403, false, 'I', sIntrusionInfos::IntrusionInvalidReferer},
        {"Referer localhost", "GET /page HTTP/1.0\r\nReferer: http://localhost:1/f\r\n\r\n", 0, 200,
         true, 'O', -1},
        {"Referer LOCALHOST is not a dotted address",
         "GET /page HTTP/1.0\r\nReferer: http://LOCALHOST/f\r\n\r\n", 0, 403, false, 'I',
         sIntrusionInfos::IntrusionInvalidReferer},
        {"Referer 127.0.0.1", "GET /page HTTP/1.0\r\nReferer: http://127.0.0.1/f\r\n\r\n", 0, 200,
         true, 'O', -1},
        {"page refuses the header", "GET /page HTTP/1.0\r\nX-Refuse: header\r\n\r\n", 0, 409, false,
         'I', sIntrusionInfos::IntrusionInconsistentHeader},
        {"page refuses the request", "GET /page HTTP/1.0\r\nX-Refuse: body\r\n\r\n", 0, 415, false,
         'R', -1},
        {"page answers 500", "GET /page/fail HTTP/1.0\r\n\r\n", 0, 500, true, 'R', -1},
        {"connection closed at once", "", 0, 400, false, 'I', sIntrusionInfos::IntrusionSyntax},
        // The same fault in a header line is only logged: nothing is sent, nothing reported.
        {"header line of 5000 bytes", "GET /page HTTP/1.0\r\nX-Long: " + longUri + "\r\n\r\n", 0, 0,
         false, 'E', -1},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case: each has its own log and notices.
        test::LogFolder caseLog;
        server->Stop();
        server.emplace(0);
        server->SetPageHandler(EInetURL("/page"), new TestPage, true);
        server->SetRequestWait(1);
        if (c.maxRequest != 0) server->SetMaxRequestLength(c.maxRequest);
        ASSERT_TRUE(server->Start());
        port = server->Port();

        std::string answer;
        ASSERT_TRUE(test::RunClient([&] {
            const int fd = test::ConnectLoopback(port);
            ASSERT_GE(fd, 0);
            if (c.request.empty()) {
                ::shutdown(fd, SHUT_WR);
            } else {
                test::SendText(fd, c.request);
            }
            answer = test::ReceiveAll(fd);
            ::close(fd);
        }));
        if (c.status == 0) {
            EXPECT_EQ(answer, "");
        } else {
            EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 300);
        }
        const std::string header = HeaderOf(answer);
        if (c.status != 0) {
            EXPECT_NE(header.find("\r\nConnection: close\r\n"), std::string::npos) << header;
            EXPECT_NE(header.find("\r\nLocation: http://"), std::string::npos) << header;
            EXPECT_NE(header.find("NorvikTessel/19.0.1006.0"), std::string::npos) << header;
            EXPECT_EQ(!BodyOf(answer).empty(), c.body) << answer;
            if (c.status == 403 || c.status == 400 || c.status == 414) {
                EXPECT_NE(header.find("Content-Type: text/html"), std::string::npos) << header;
            }
        }

        const auto records = StopAndReadLog();
        ASSERT_EQ(records.size(), 1u) << (records.empty() ? "" : records[0]);
        EXPECT_EQ(test::LetterOf(records[0]), c.letter) << records[0];
        EXPECT_NE(records[0].find(",127.0.0.1,"), std::string::npos) << records[0];

        std::lock_guard<std::mutex> lock(server->mutex);
        if (c.intrusion < 0) {
            EXPECT_TRUE(server->notices.empty());
        } else {
            ASSERT_EQ(server->notices.size(), 1u);
            EXPECT_EQ(server->notices[0].type, c.intrusion);
            EXPECT_EQ(server->threads[0], std::this_thread::get_id())
                << "notices are delivered on the thread that started the server";
            EXPECT_EQ(platform::DottedAddressOf(server->notices[0].address.Get()), "127.0.0.1");
        }
    }
}

// The maximum request length holds for the bytes read, not only for the Content-Length line:
// a POST without one would otherwise be buffered until the client stops sending.
TEST_F(ServerTest, BodyWithoutLengthIsHeldToTheMaximum)
{
    struct Case {
        const char* name;
        std::size_t bodyBytes;
        bool closesItsSide;  // else it stays connected, waiting for the answer
        int status;
        char letter;
        int intrusion;
    };
    const Case cases[] = {
        {"within the limit, then closed", 10, true, 200, 'O', -1},
        {"at the limit, then closed", 1000, true, 200, 'O', -1},
        {"one byte beyond, then closed", 1001, true, 403, 'I',
         sIntrusionInfos::IntrusionRequestTooLarge},
        {"far beyond, then closed", 64 * 1024, true, 403, 'I',
         sIntrusionInfos::IntrusionRequestTooLarge},
        {"far beyond, still connected", 64 * 1024, false, 403, 'I',
         sIntrusionInfos::IntrusionRequestTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogFolder caseLog;
        server->Stop();
        server.emplace(0);
        server->SetPageHandler(EInetURL("/page"), new TestPage, true);
        server->SetRequestWait(5);
        server->SetCloseWait(1);
        server->SetMaxRequestLength(1000);
        ASSERT_TRUE(server->Start());
        port = server->Port();

        const std::string body(c.bodyBytes, 'b');
        std::string answer;
        ASSERT_TRUE(test::RunClient([&] {
            const int fd = test::ConnectLoopback(port);
            ASSERT_GE(fd, 0);
            test::SendText(fd, "POST /page HTTP/1.0\r\n\r\n" + body);
            if (c.closesItsSide) ::shutdown(fd, SHUT_WR);
            answer = test::ReceiveAll(fd);
            ::close(fd);
        }));
        EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 300);
        if (c.status == 200) {
            EXPECT_EQ(BodyOf(answer), body);
        } else {
            EXPECT_NE(HeaderOf(answer).find("Content-Type: text/html"), std::string::npos);
            EXPECT_EQ(BodyOf(answer), "");
        }
        const auto records = StopAndReadLog();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(test::LetterOf(records[0]), c.letter) << records[0];
        std::lock_guard<std::mutex> lock(server->mutex);
        if (c.intrusion < 0) {
            EXPECT_TRUE(server->notices.empty());
        } else {
            ASSERT_EQ(server->notices.size(), 1u);
            EXPECT_EQ(server->notices[0].type, c.intrusion);
            EXPECT_EQ(server->notices[0].method, "POST");
        }
    }
}

TEST_F(ServerTest, NoticeCarriesWhatWasReadOfTheRequest)
{
    Ask("GET /page HTTP/1.0\r\nReferer: http://192.0.2.7/form\r\nX-Seen: yes\r\n\r\n");
    server->Stop();
    std::lock_guard<std::mutex> lock(server->mutex);
    ASSERT_EQ(server->notices.size(), 1u);
    const sIntrusionInfos& n = server->notices[0];
    EXPECT_EQ(n.type, sIntrusionInfos::IntrusionInvalidReferer);
    EXPECT_EQ(n.method, "GET");
    EXPECT_EQ(n.uri, "/page");
    EXPECT_EQ(n.header["X-Seen"].Value(), "yes");
    const auto records = test::LogRecords(server->Log().FilePath().c_str());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("\"GET\",\"/page\",\"192.0.2.7\""), std::string::npos) << records[0];
}

TEST_F(ServerTest, TenRefusedRequestsPostTenNotices)
{
    ASSERT_TRUE(test::RunClient([&] {
        for (int i = 0; i < 10; ++i) test::Exchange(port, "GET /none HTTP/1.0\r\n\r\n");
    }));
    const auto records = StopAndReadLog();
    EXPECT_EQ(records.size(), 10u);
    std::lock_guard<std::mutex> lock(server->mutex);
    EXPECT_EQ(server->notices.size(), 10u);
    for (const auto& id : server->threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ServerTest, SilentClientIsLoggedAsErrorWithoutNotice)
{
    std::string answer;
    ASSERT_TRUE(test::RunClient([&] {
        const int fd = test::ConnectLoopback(port);
        answer = test::ReceiveAll(fd);  // the server gives up after its wait and closes
        ::close(fd);
    }));
    EXPECT_EQ(answer, "");
    const auto records = StopAndReadLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::LetterOf(records[0]), 'E') << records[0];
    std::lock_guard<std::mutex> lock(server->mutex);
    EXPECT_TRUE(server->notices.empty());
}

TEST_F(ServerTest, ClientVanishingMidRequestCostsOneErrorRecord)
{
    ASSERT_TRUE(test::RunClient([&] {
        const int fd = test::ConnectLoopback(port);
        test::SendText(fd, "GET /page HTTP/1.0\r\nHost: loc");
        // A reset instead of an orderly close.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }));
    // The connection may still wait to be accepted: wait for its record.
    const std::string log = server->Log().FilePath().c_str();
    ASSERT_TRUE(test::PumpUntil([&] { return !test::LogRecords(log).empty(); }, 10s));
    const auto records = StopAndReadLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::LetterOf(records[0]), 'E') << records[0];
    std::lock_guard<std::mutex> lock(server->mutex);
    EXPECT_TRUE(server->notices.empty());
}

// Closing waits for the client's end only when the client may still send: a request read
// whole frees its worker at once; one whose body the page did not take waits (and drains).
TEST_F(ServerTest, ClosingWaitsForTheClientOnlyWhenItMayStillSend)
{
    server->SetCloseWait(3);
    const struct {
        const char* name;
        std::string request;
        bool freedAtOnce;
    } cases[] = {
        {"header only", "GET /page HTTP/1.0\r\n\r\n", true},
        {"body announced, not sent", "POST /page HTTP/1.0\r\nContent-Length: 5\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 0; }, 10s));
        const int fd = test::ConnectLoopback(port);
        test::SendText(fd, c.request);
        // The server has ended its side (after the answer, or after the body's wait); the
        // client keeps its own open.
        std::string answer;
        ASSERT_TRUE(test::RunClient([&] { answer = test::ReceiveAll(fd, 10); }));
        const bool freed = test::PumpUntil([&] { return server->WorkerCount() == 0; }, 1500ms);
        EXPECT_EQ(freed, c.freedAtOnce);
        ::close(fd);
    }
}

TEST_F(ServerTest, AnAnswerStillOnItsWayWhenTheWorkerEndsArrivesWhole)
{
    server->SetPageHandler(EInetURL("/big"), new BigPage, true);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // A client that buffers little and reads late: most of the answer is still in the
    // server's kernel when the worker closes.
    const int small = 32 * 1024;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    std::string answer;
    ASSERT_TRUE(test::RunClient([&] {
        if (ConnectSocketTo(fd, port)) test::SendText(fd, "GET /big HTTP/1.0\r\n\r\n");
    }));
    // The close hands the rest to the kernel: the thread does not wait for the client.
    EXPECT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 0; }, 10s))
        << "the worker waits until the client has read the answer";
    ASSERT_TRUE(test::RunClient([&] { answer = test::ReceiveAll(fd, 10); }));
    ::close(fd);
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_TRUE(BodyOf(answer) == BigAnswer()) << "answer of " << answer.size() << " bytes";
}

TEST_F(ServerTest, StopWaitsForAWorkerStillReading)
{
    server->SetRequestWait(2);
    int fd = -1;
    std::thread client([&] {
        fd = test::ConnectLoopback(port);
        test::SendText(fd, "GET /page HT");
    });
    client.join();
    ASSERT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 1; }, 10s));
    server->Stop();
    // Stop returned: the worker has logged and closed its connection.
    EXPECT_EQ(server->WorkerCount(), 0u);
    EXPECT_TRUE(server->stopped);
    const auto records = test::LogRecords(server->Log().FilePath().c_str());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::LetterOf(records[0]), 'E') << records[0];
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "the connection is closed";
    ::close(fd);
    // Final: no connection is taken any more.
    EXPECT_FALSE(server->IsRunning());
    EXPECT_TRUE(server->IsStopping());
}

TEST_F(ServerTest, ClientBeyondTheWorkerLimitGets503AndOneRecord)
{
    server->Stop();
    server.emplace(0);
    server->SetPageHandler(EInetURL("/page"), new TestPage, true);
    server->SetRequestWait(2);
    server->SetMaxWorkers(1);
    ASSERT_TRUE(server->Start());
    port = server->Port();

    const int holder = test::ConnectLoopback(port);
    test::SendText(holder, "GET /page HT");
    ASSERT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 1; }, 10s));
    const std::string busy = Ask("GET /page HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusOf(busy), 503) << busy;
    EXPECT_NE(busy.find("Connection: close"), std::string::npos);
    EXPECT_NE(busy.find("Retry-After: 1"), std::string::npos);
    // The held connection goes on and is answered once it is complete.
    std::string held;
    ASSERT_TRUE(test::RunClient([&] {
        test::SendText(holder, "TP/1.0\r\n\r\n");
        held = test::ReceiveAll(holder);
    }));
    ::close(holder);
    EXPECT_EQ(StatusOf(held), 200) << held;
    const auto records = StopAndReadLog();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(test::LetterOf(records[0]), 'R') << records[0];
    EXPECT_EQ(test::LetterOf(records[1]), 'O') << records[1];
}

TEST_F(ServerTest, ThreadsReturnToTheirCountAfterStop)
{
    server->Stop();
    // A thread first, so that a sanitizer's helper thread (made with the first thread) is in
    // the base.
    std::thread([] {}).join();
    const std::size_t base = test::ThreadCount();
    server.emplace(0);
    server->SetPageHandler(EInetURL("/page"), new TestPage, true);
    server->SetRequestWait(1);
    server->SetCloseWait(1);
    ASSERT_TRUE(server->Start());
    port = server->Port();
    std::vector<int> fds;
    for (int i = 0; i < 20; ++i) {
        fds.push_back(test::ConnectLoopback(port));
        test::SendText(fds.back(), "GET /page");
    }
    ASSERT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 20; }, 10s));
    EXPECT_GE(test::ThreadCount(), base + 20);
    server->Stop();
    EXPECT_EQ(test::ThreadCount(), base);
    for (const int fd : fds) ::close(fd);
}

TEST_F(ServerTest, FinishedWorkersThreadsTakeTheNextConnections)
{
    server->SetPageHandler(EInetURL("/thread"), new ThreadNotingPage, true);
    int reused = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string answer = Ask("GET /thread HTTP/1.0\r\n\r\n");
        ASSERT_EQ(StatusOf(answer), 200) << answer;
        if (std::atoi(BodyOf(answer).c_str()) > 1) ++reused;
        ASSERT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 0; }, 10s));
    }
    // One connection at a time: one thread, now and then a second one while the first is
    // still closing.
    EXPECT_GE(reused, 5);
    EXPECT_LE(server->WorkerThreadCount(), 2u);
    server->Stop();
    EXPECT_EQ(server->WorkerThreadCount(), 0u);
}

TEST_F(ServerTest, WorkersRunInTheBatchClassAndTheLoopThreadDoesNot)
{
    // Waking a worker must not preempt the thread that accepts.
    server->SetPageHandler(EInetURL("/thread"), new ThreadNotingPage, true);
    const std::string answer = Ask("GET /thread HTTP/1.0\r\n\r\n");
    ASSERT_EQ(StatusOf(answer), 200) << answer;
    int served = 0, policy = -1;
    ASSERT_EQ(std::sscanf(BodyOf(answer).c_str(), "%d %d", &served, &policy), 2) << answer;
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
}

TEST_F(ServerTest, KeptThreadsEndAfterTheIdleTime)
{
    server->SetWorkerIdleTime(100);
    // A thread first, so that a sanitizer's helper thread (made with the first) is in the base.
    std::thread([] {}).join();
    const std::size_t base = test::ThreadCount();
    ASSERT_EQ(StatusOf(Ask("GET /page HTTP/1.0\r\n\r\n")), 200);
    EXPECT_TRUE(test::PumpUntil([&] { return test::ThreadCount() == base; }, 10s))
        << "the kept thread is still there";
    // The thread that ended is joined when the next connection comes.
    ASSERT_EQ(StatusOf(Ask("GET /page HTTP/1.0\r\n\r\n")), 200);
    EXPECT_LE(server->WorkerThreadCount(), 1u);
}

TEST_F(ServerTest, ConnectionsNeverWaitForAnotherConnectionsWorker)
{
    server->SetRequestWait(5);
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(test::ConnectLoopback(port));
        test::SendText(held.back(), "GET /page HT");
    }
    ASSERT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 3; }, 10s));
    // Every kept thread is busy: the next connection gets a new one at once.
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Ask("GET /page HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "it waited for a held worker";
    EXPECT_GE(server->WorkerThreadCount(), 4u);
    for (const int fd : held) ::close(fd);
}

// Without a descriptor left the sanitizers' own checks fail (UBSan's look at an object's type
// needs one): the descriptor tests first take each path once with descriptors to spare.
TEST_F(ServerTest, ClientBeyondTheLastDescriptorGets503AndTheServerGoesOn)
{
    ASSERT_EQ(StatusOf(Ask("GET /page HTTP/1.0\r\n\r\n")), 200);
    // Its worker is done before the descriptors go: nothing else needs one meanwhile.
    ASSERT_TRUE(test::PumpUntil([&] { return server->WorkerCount() == 0; }, 10s));
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    std::string busy;
    int loopRounds = 0;
    {
        DescriptorFiller filler;
        ASSERT_TRUE(filler.Full());
        ASSERT_TRUE(test::RunClient([&] {
            if (ConnectSocketTo(client, port)) busy = test::ReceiveAll(client, 10);
        }));
        // Nothing is left waiting: the loop sleeps instead of coming back to the listener.
        auto& loop = platform::MessageLoop::Current();
        for (int i = 0; i < 20; ++i) loopRounds += loop.RunOnce(5ms) > 0 ? 1 : 0;
    }
    ::close(client);
    EXPECT_EQ(StatusOf(busy), 503) << busy;
    EXPECT_LE(loopRounds, 5);
    EXPECT_EQ(StatusOf(Ask("GET /page HTTP/1.0\r\n\r\n")), 200);
    const auto records = StopAndReadLog();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(test::LetterOf(records[1]), 'R') << records[1];
    EXPECT_NE(records[1].find("descriptor"), std::string::npos) << records[1];
    EXPECT_EQ(test::LetterOf(records[2]), 'O') << records[2];
}

TEST(ServerDescriptors, WithoutAReserveAcceptingPausesUntilDescriptorsComeBack)
{
    test::LogFolder logFolder;
    auto& loop = platform::MessageLoop::Current();
    {
        test::RecordingServer warmUp(0);
        warmUp.SetPageHandler(EInetURL("/page"), new TestPage, true);
        ASSERT_TRUE(warmUp.Start());
        std::string answer;
        ASSERT_TRUE(test::RunClient(
            [&] { answer = test::Exchange(warmUp.Port(), "GET /page HTTP/1.0\r\n\r\n"); }));
        warmUp.Stop();
        ASSERT_EQ(StatusOf(answer), 200);
    }
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    std::atomic<unsigned short> port{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> answered{false};
    std::string answer;
    std::thread reader([&] {
        for (int i = 0; i < 3000 && port == 0; ++i) std::this_thread::sleep_for(10ms);
        if (port != 0 && ConnectSocketTo(client, port)) {
            connected = true;
            test::SendText(client, "GET /page HTTP/1.0\r\n\r\n");
            answer = test::ReceiveAll(client, 20);
        }
        answered = true;
    });
    std::optional<test::RecordingServer> server;
    std::optional<DescriptorFiller> filler;
    // The fewest free descriptors the server starts with: then it has none in reserve.
    for (int leave = 0; leave < 16 && !(server && server->IsRunning()); ++leave) {
        filler.reset();
        server.reset();
        filler.emplace(leave);
        ASSERT_TRUE(filler->Full());
        server.emplace(0);
        server->SetPageHandler(EInetURL("/page"), new TestPage, true);
        server->Start();
    }
    ASSERT_TRUE(server->IsRunning());
    port = server->Port();
    // The connection waits in the queue; the loop wakes only for the pause's timer.
    EXPECT_TRUE(test::PumpUntil([&] { return connected.load(); }, 30s));
    int loopRounds = 0;
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
        loopRounds += loop.RunOnce(5ms) > 0 ? 1 : 0;
    }
    EXPECT_LE(loopRounds, 20) << "the loop came back to the listener at once";
    filler.reset();
    EXPECT_TRUE(test::PumpUntil([&] { return answered.load(); }, 30s));
    reader.join();
    ::close(client);
    server->Stop();
    EXPECT_EQ(StatusOf(answer), 200) << answer;
}

TEST(ServerRegistry, PortZeroIsReplacedByTheChosenPort)
{
    test::LogFolder logFolder;
    EHTTPServer* server = EHTTPServer::Create(0);
    EXPECT_EQ(EHTTPServer::Server(0), server);
    ASSERT_TRUE(server->Start());
    EXPECT_TRUE(server->IsRunning());
    const unsigned short port = server->Port();
    EXPECT_NE(port, 0);
    EXPECT_EQ(EHTTPServer::Server(port), server);
    EXPECT_EQ(EHTTPServer::Server(0), nullptr);
    EXPECT_FALSE(server->Start()) << "a second Start on a running server";
    EXPECT_TRUE(server->RefuseRemote()) << "remote access is refused by default";
    delete server;
    EXPECT_EQ(EHTTPServer::Server(port), nullptr);
}

TEST(ServerRegistry, NotifyStartVetoesTheStart)
{
    test::LogFolder logFolder;
    class Vetoing : public test::RecordingServer {
    public:
        bool NotifyStart() override { return false; }
    } server;
    EXPECT_FALSE(server.Start());
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(server.Port(), 0) << "no port was chosen";
    EXPECT_EQ(server.startError, 0) << "a veto is not a failure to listen";
}

TEST(ServerRegistry, PortInUseFailsTheStartWithItsError)
{
    test::LogFolder logFolder;
    test::RecordingServer first(0);
    ASSERT_TRUE(first.Start());
    test::RecordingServer second(first.Port());
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(second.startError, EADDRINUSE);
    EXPECT_FALSE(second.IsRunning());
}

TEST(ServerAddresses, LocalAddressesAndCanConnect)
{
    struct Case {
        const char* name;
        unsigned char a, b, c, d;
        bool local;
    };
    const Case cases[] = {
        {"loopback", 127, 0, 0, 1, true},
        {"another loopback address", 127, 3, 2, 1, true},
        {"documentation network", 192, 0, 2, 1, false},
        {"documentation network again (cached)", 192, 0, 2, 1, false},
        {"another documentation network", 198, 51, 100, 9, false},
    };
    test::LogFolder logFolder;
    test::RecordingServer server(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SockAddrStorage address;
        platform::SetIPv4(address.Get(), c.a, c.b, c.c, c.d, 80);
        EXPECT_EQ(EHTTPServer::IsLocalAddress(&address.Get()), c.local);
        server.SetRefuseRemote(true);
        EXPECT_EQ(server.CanConnect(&address.Get()), c.local);
        server.SetRefuseRemote(false);
        EXPECT_TRUE(server.CanConnect(&address.Get()));
    }
    EXPECT_FALSE(EHTTPServer::IsLocalAddress(nullptr));
}

}  // namespace
}  // namespace norvik
