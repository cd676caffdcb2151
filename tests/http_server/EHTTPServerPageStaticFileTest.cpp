// Static files: a table of hostile paths never reaches outside the root folder; files found,
// folders and missing files refused; the page's sessions answer 405 and 404; files of unknown
// extensions typed by their content, by many workers at once.
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>

#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/platform/CFile.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace norvik {
namespace {

using test::ScratchDir;

// Takes a std::string because some of the paths are assembled at run time, such as the one of
// 10000 characters.
EInetURL Url(const std::string& path)
{
    EInetURL u("http://localhost:8080");
    u.SetReference(Chaine(path), true, true);
    return u;
}

class StaticFileTest : public ::testing::Test {
protected:
    // Runs anew for each test, so links that one test adds are not seen by another. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override
    {
        m_root = m_dir.File("root");
        // Creates the root folder along with "sub"; the writes below need both.
        std::filesystem::create_directories(m_root + "/sub");
        ScratchDir::Write(m_root + "/index.html", "<html>hello</html>");
        ScratchDir::Write(m_root + "/sub/page.txt", "page");
        // Lies beside the root, not in it. Its text is what the session test searches the answers
        // for.
        ScratchDir::Write(m_dir.File("outside.txt"), "secret");
        // A relative target counts from the folder that holds the link, so this one is the root's
        // own sub/page.txt, while "../outside.txt" below climbs out of the root.
        ASSERT_EQ(::symlink("sub/page.txt", (m_root + "/link_inside").c_str()), 0);
        ASSERT_EQ(::symlink("/etc", (m_root + "/link_etc").c_str()), 0);
        ASSERT_EQ(::symlink("../outside.txt", (m_root + "/link_out").c_str()), 0);
        // Needs the folder to exist already. The page reports resolved paths, and the scratch
        // folder may itself be reached through a link, so expected paths are built on this and not
        // on m_root.
        m_real = std::filesystem::canonical(m_root).string();
    }
    ScratchDir m_dir;
    std::string m_root;
    std::string m_real;
};

TEST_F(StaticFileTest, HostilePathsNeverLeaveTheRoot)
{
    // The page gets the unresolved root, yet its answers are compared with m_real, so it has to
    // resolve the root itself.
    EHTTPServerPageStaticFile page(Url("/static"), Chaine(m_root));
    const struct {
        std::string path;
        const char* file;  // under the root, or null: refused
    } cases[] = {
        {"/static/index.html", "/index.html"},
        {"/STATIC/Index.html", nullptr},  // the key ignores case, the file system does not
        {"/static/sub/page.txt", "/sub/page.txt"},
        {"/static//sub//page.txt", "/sub/page.txt"},
        {"/static/./index.html", "/index.html"},
        {"/static/index.html?f=../../outside.txt", "/index.html"},  // the query names no file
        {"/static/index.html#../outside.txt", "/index.html"},
        {"/static/link_inside", "/sub/page.txt"},
        {"/static/sub", nullptr},
        {"/static", nullptr},
        {"/static/missing", nullptr},
        {"/other/index.html", nullptr},
        {"/static/../outside.txt", nullptr},
        {"/static/%2e%2e/outside.txt", nullptr},
        {"/static/%2E%2E%2Foutside.txt", nullptr},
        {"/static/sub/../index.html", nullptr},
        {"/static/sub/%2e%2e/index.html", nullptr},
        {"/static/..", nullptr},
        {"/static/index.html%00.txt", nullptr},
        {"/static/sub%5cpage.txt", nullptr},
        {"/static/sub\\page.txt", nullptr},
        {"/static/C:/Windows/win.ini", nullptr},
        {"/static/c%3a%5cboot.ini", nullptr},
        {"/static/link_etc/passwd", nullptr},
        {"/static/link_etc", nullptr},
        {"/static/link_out", nullptr},
        {"/static/%252e%252e/outside.txt", nullptr},
        {"/static/" + std::string(10000, 'a'), nullptr},
        {"/static" + std::string(2000, '/') + "index.html", "/index.html"},
    };
    // Any ".." is refused, even "/static/sub/../index.html", which would stay inside. Escapes are
    // decoded before the check, so "%2e%2e" counts as "..". "%252e%252e" must fail whether it is
    // decoded once, to a name that does not exist, or twice, to "..". The 10000 letters exceed
    // what Linux allows in a file name, while 2000 slashes count as one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        // The same URL is asked in two ways, through the page and through a session, and the two
        // must agree.
        const Chaine local = page.LocalPathName(Url(c.path));
        // The file a session opens is the one named, inside the root.
        IHTTPServerPage::CManagedSession managed(page);
        // The inner cast makes the managed holder yield its session pointer; the outer one goes
        // down to the static file session, the type this page's sessions have.
        auto* session = static_cast<EHTTPServerPageStaticFile::CStaticFileSession*>(
            static_cast<IHTTPServerPage::IPageSession*>(managed));
        const bool found = session->SetURL(Url(c.path), "GET");
        if (c.file == nullptr) {
            EXPECT_TRUE(local.IsEmpty()) << local.c_str();
            EXPECT_FALSE(found);
            // A refused session must not hold an open file.
            EXPECT_EQ(session->File(), nullptr);
        } else {
            EXPECT_EQ(local, Chaine(m_real + c.file));
            // Must be an ASSERT, as the lines below use the session's open file.
            ASSERT_TRUE(found);
            EXPECT_EQ(session->LocalPathName(), local);
            ASSERT_NE(session->File(), nullptr);
            // A correct path does not prove that the right file was opened. So the inode of the
            // open descriptor is compared with that of the expected file: for
            // "/static/link_inside" the descriptor must be that of sub/page.txt, not of the link.
            struct stat opened {};
            struct stat named {};
            ASSERT_EQ(::fstat(session->File()->Handle(), &opened), 0);
            ASSERT_EQ(::stat((m_real + c.file).c_str(), &named), 0);
            EXPECT_EQ(opened.st_ino, named.st_ino);
        }
    }
}

// A link inside the root, absolute or relative, leads to its file; one that leads out, however
// it does, is refused; a FIFO is no file to serve (and opening it does not wait for a writer).
TEST_F(StaticFileTest, LinksAndSpecialFilesBeneathTheRoot)
{
    // Built on m_real so that the link's text begins with the resolved root.
    ASSERT_EQ(::symlink((m_real + "/sub/page.txt").c_str(), (m_root + "/absolute_in").c_str()), 0);
    // Leads to the folder above the root. The case appends "/outside.txt", so the way out is a
    // link in the middle of the path, not its last component.
    ASSERT_EQ(::symlink((m_real + "/..").c_str(), (m_root + "/absolute_up").c_str()), 0);
    // Starts inside: "sub", back to the root, then one level above it. Checking only how the
    // target begins would miss this.
    ASSERT_EQ(::symlink("sub/../../outside.txt", (m_root + "/relative_out").c_str()), 0);
    ASSERT_EQ(::symlink("link_inside", (m_root + "/chain").c_str()), 0);
    // On Linux /proc/self/root is a link to the process's root folder, so following it ends at
    // /etc/passwd.
    ASSERT_EQ(::symlink("/proc/self/root/etc/passwd", (m_root + "/proc_link").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo((m_root + "/fifo").c_str(), 0600), 0);
    EHTTPServerPageStaticFile page(Url("/"), Chaine(m_root));
    const struct {
        const char* path;
        const char* file;
    } cases[] = {
        {"/absolute_in", "/sub/page.txt"},
        {"/absolute_up/outside.txt", nullptr},
        {"/relative_out", nullptr},
        {"/chain", "/sub/page.txt"},
        {"/proc_link", nullptr},
        {"/fifo", nullptr},
        {"/sub/page.txt", "/sub/page.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Chaine local = page.LocalPathName(Url(c.path));
        // A refusal is an empty path, the same result as for a missing file.
        EXPECT_EQ(local, c.file == nullptr ? Chaine() : Chaine(m_real + c.file));
    }
}

TEST_F(StaticFileTest, SessionsAnswerTheFileOr405Or404)
{
    EHTTPServerPageStaticFile page(Url("/"), Chaine(m_root));
    const struct {
        const char* method;
        const char* path;
        const char* status;  // the first line sent
    } cases[] = {
        {"GET", "/index.html", "HTTP/1.0 200 OK"},
        {"HEAD", "/index.html", "HTTP/1.0 200 OK"},
        {"POST", "/index.html", "HTTP/1.0 405 Method Not Allowed"},
        {"GET", "/missing.html", "HTTP/1.0 404 Not Found"},
        {"GET", "/../outside.txt", "HTTP/1.0 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Chaine wire;
        EInetChaineOStream out(wire);
        EHTTPSendResponse response(EHTTPStatusLine::OK, EHTTP::HTTP10);
        response.SetDefaultStream(&out);
        // The test sets this itself, since no server is there to derive it from the method.
        response.SetOnlyHead(std::string(c.method) == "HEAD");
        IHTTPServerPage::CManagedSession session(page);
        auto* s = static_cast<EHTTPServerPageStaticFile::CStaticFileSession*>(
            static_cast<IHTTPServerPage::IPageSession*>(session));
        // Both the wrong method and the missing file are refused here already, so SendPage runs
        // only for a file that was found.
        if (s->SetURL(Url(c.path), c.method)) {
            EXPECT_TRUE(s->IsFileFound());
            s->SendPage(response);
        } else {
            s->SendError(response);
        }
        const std::string w(wire.view());
        EXPECT_EQ(w.substr(0, w.find("\r\n")), c.status);
        if (std::string(c.status) == "HTTP/1.0 200 OK") {
            EXPECT_NE(w.find("Content-Type: text/html"), std::string::npos) << w;
            // 18 is the length of "<html>hello</html>": 6 + 5 + 7. HEAD must announce the same
            // length although it sends no body.
            EXPECT_NE(w.find("Content-Length: 18\r\n"), std::string::npos) << w;
            // The size is tested first because w.size() - 18 is unsigned and would wrap around for
            // a shorter answer.
            const bool body = w.size() >= 18 && w.substr(w.size() - 18) == "<html>hello</html>";
            EXPECT_EQ(body, std::string(c.method) == "GET");
        }
        // Checked for every case, refusals included, so that an error answer cannot carry the
        // outside file's text either.
        EXPECT_EQ(w.find("secret"), std::string::npos);
    }
}

// The content is sniffed (libmagic) when the extension says nothing; workers on many threads
// share the loaded handles, each answer its own file's.
TEST_F(StaticFileTest, UnknownExtensionsAreTypedByContentOnManyThreadsAtOnce)
{
    // The length is given because the data holds zero bytes; without it the string would end at
    // the first one.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);
    ScratchDir::Write(m_root + "/picture.data", png);
    ScratchDir::Write(m_root + "/archive.data",
                      std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(40, '\0'));
    EHTTPServerPageStaticFile page(Url("/"), Chaine(m_root));
    const std::pair<const char*, const char*> files[] = {{"/picture.data", "image/png"},
                                                         {"/archive.data", "application/zip"}};
    // Sized before the threads start and not resized later. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::string> types(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < types.size(); ++i) {
        // i is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                // Stream, response and session are new in each round; the page is the one server
                // object that the 16 threads share.
                Chaine wire;
                EInetChaineOStream out(wire);
                EHTTPSendResponse response(EHTTPStatusLine::OK, EHTTP::HTTP10);
                response.SetDefaultStream(&out);
                // Only the Content-Type line is examined, so the body is left out.
                response.SetOnlyHead(true);
                IHTTPServerPage::CManagedSession session(page);
                auto* s = static_cast<EHTTPServerPageStaticFile::CStaticFileSession*>(
                    static_cast<IHTTPServerPage::IPageSession*>(session));
                // A refusal in the first round leaves this thread's type empty, which fails the
                // comparison after the join.
                if (!s->SetURL(Url(files[i % 2].first), "GET")) return;
                s->SendPage(response);
                const std::string w(wire.view());
                const auto at = w.find("Content-Type: ");
                const std::string type =
                    at == std::string::npos ? "" : w.substr(at + 14, w.find("\r\n", at) - at - 14);
                if (round == 0 || type != types[i]) types[i] = type;
            }
        });
    }
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(files[i % 2].first);
        // Even indexes asked for the picture and odd ones for the archive, so neighbouring threads
        // wanted different types and a mixed-up answer would show.
        EXPECT_EQ(types[i], files[i % 2].second);
    }
}

}  // namespace
}  // namespace norvik
