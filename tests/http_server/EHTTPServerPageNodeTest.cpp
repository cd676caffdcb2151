// The page tree: which page a path reaches, filters that refuse, sessions ended on every
// path, pages replaced and owned, the base page's method rule.
#include <norvikinet/http_server/EHTTPServerPageNode.h>

#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/EHTTPServerPageBase.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

// A page that answers with its name; counts its sessions and its own end.
class NamedPage : public EHTTPServerPageBase {
public:
    // A null destroyed means nobody counts this page's end; a given counter must outlive the page,
    // because the destructor writes through it. With the default empty methods the tests' GET
    // requests still get through.
    NamedPage(std::string name, int* destroyed = nullptr, const char* methods = "")
        : EHTTPServerPageBase(methods), m_name(std::move(name)), m_destroyed(destroyed)
    {
    }
    ~NamedPage() override
    {
        if (m_destroyed) ++*m_destroyed;
    }
    class Session : public CSessionBase {
    public:
        // Counts at construction, so a session that a later stage refuses is still counted as
        // started.
        explicit Session(NamedPage& page) : CSessionBase(page) { ++page.started; }
        // The cast back to NamedPage holds because AllocSession passes *this. The page must still
        // exist when its session ends, since the count is kept in the page.
        ~Session() override { ++static_cast<NamedPage&>(PageServer()).ended; }
        void SendPage(EHTTPSendResponse& response) override
        {
            // The name becomes the response body, which is how Dispatch tells the pages apart.
            SendRawData(response, Chaine(static_cast<NamedPage&>(PageServer()).m_name),
                        "text/plain", "");
        }
    };
    // The session is on the heap and adds to ended only in its destructor, so one that is leaked
    // shows up as ended lower than started.
    CSessionBase* AllocSession() override { return new Session(*this); }
    int started = 0;
    int ended = 0;

private:
    std::string m_name;
    int* m_destroyed;
};

// A filter whose session refuses at one stage with its own status.
class RefusingFilter : public IHTTPServerFilter {
public:
    // kNever equals none of the stages the session compares with, so such a filter accepts at all
    // three.
    enum Stage { kNever, kURL, kHeader, kFull };
    RefusingFilter(const char* name, Stage stage) : m_name(name), m_stage(stage) {}
    const Chaine& Name() override { return m_name; }
    class Session : public IPageSession {
    public:
        explicit Session(RefusingFilter& f) : m_f(f) {}
        ~Session() override { ++m_f.ended; }
        // Each stage method returns false only for its own stage. With kHeader, SetURL accepts,
        // SetRequestHeader refuses, and Dispatch does not go on to SetFullRequest.
        bool SetURL(const EInetURL&, const Chaine&) override { return m_f.m_stage != kURL; }
        bool SetRequestHeader(const EHTTPHeader&) override { return m_f.m_stage != kHeader; }
        bool SetFullRequest(EHTTPReadRequest&) override { return m_f.m_stage != kFull; }
        // The refusal is told by the return values alone, which exercises the first half of each
        // condition in Dispatch.
        bool IsInError() const override { return false; }
        void SendError(EHTTPSendResponse& response) override
        {
            // The unusual reason text marks the answer as the filter's: "HTTP/1.0 403 by filter"
            // could not be taken for a standard 403 or for the page's own error.
            response.SetStatus(EHTTPStatusLine::Forbidden, EHTTP::HTTP10, "by filter");
            response.SendAll();
        }

    private:
        RefusingFilter& m_f;
    };
    IPageSession* StartRequest() override { return new Session(*this); }
    // Pairs with the new in StartRequest. The delete is what raises ended, so the count proves
    // that the session was handed back.
    void EndRequest(IPageSession* s) override { delete s; }
    int ended = 0;

private:
    Chaine m_name;
    Stage m_stage;
};

// Page keys and request paths are both built here, so they get the same URL treatment and differ
// only in their path.
EInetURL Url(const char* path)
{
    EInetURL u("http://localhost:8080");
    u.SetReference(path, true, true);
    return u;
}

// One request through the node's session, as the server's worker drives it; the response
// text, or "refused at <stage>: " and the error response.
std::string Dispatch(EHTTPServerPageNode& node, const char* path, const char* method = "GET")
{
    Chaine wire;
    EInetChaineOStream out(wire);
    // The response starts as 404 so that a success has to be set explicitly, as is done before
    // SendPage below.
    EHTTPSendResponse response(EHTTPStatusLine::NotFound, EHTTP::HTTP10);
    response.SetDefaultStream(&out);
    // No request bytes are needed: the method and URL are passed to SetURL directly, and the
    // request object reads from this empty stream.
    EInetChaineIStream empty("");
    EHTTPReadRequest request(empty);
    EHTTPHeader header;
    // Declared last, so it ends first, while the response and its stream still exist. The session
    // is over when Dispatch returns, and callers can check the counts straight away.
    IHTTPServerPage::CManagedSession session(node);
    std::string stage;
    // The chain stops at the first refusal, so a later stage is not called on a refused session.
    // Both signs of refusal count: a false result, or true with the session in error.
    if (!session->SetURL(Url(path), method) || session->IsInError()) {
        stage = "url";
    } else if (!session->SetRequestHeader(header) || session->IsInError()) {
        stage = "header";
    } else if (!session->SetFullRequest(request) || session->IsInError()) {
        stage = "full";
    }
    if (stage.empty()) {
        response.SetStatus(EHTTPStatusLine::OK, EHTTP::HTTP10, "");
        session->SendPage(response);
        const std::string w(wire.view());
        // The body begins 4 characters after the start of the blank line's "\r\n\r\n".
        return w.substr(w.find("\r\n\r\n") + 4);
    }
    // The error comes from the same session that refused, so whichever filter or page said no also
    // chooses the status.
    session->SendError(response);
    const std::string w(wire.view());
    return "refused at " + stage + ": " + w.substr(0, w.find("\r\n"));
}

TEST(EHTTPServerPageNodeTest, PathsReachTheFirstMatchingPage)
{
    EHTTPServerPageNode node(Url("/"));
    // "/" covers "/form/a/b" as well, so the narrower page is registered ahead of the root page,
    // and the cases expect it to win.
    node.SetPageHandler(Url("/form"), new NamedPage("form"), true);
    node.SetPageHandler(Url("/"), new NamedPage("root"), true);
    node.SetPageHandler(Url("\\\\server\\share"), new NamedPage("unc"), true);
    node.SetPageHandler(Url("C:\\dir"), new NamedPage("drive"), true);
    const struct {
        const char* path;
        const char* page;
    } cases[] = {
        {"/FORM/a/b", "form"},        {"/form", "form"},         {"/form/", "form"},
        {"/forms", "root"},           {"/other", "root"},        {"/a/../form/x", "form"},
        {"/form/../other", "root"},   {"/./form", "form"},       {"\\\\server\\share\\f", "unc"},
        {"\\\\SERVER\\share", "unc"}, {"/server/share", "root"}, {"C:\\dir\\file", "drive"},
        {"c:\\DIR", "drive"},         {"/C:/dir", "root"},
    };
    // Keys match by whole components and without regard to case: "/forms" is not below "/form" and
    // falls to the root page. Dots are resolved first, so "/form/../other" is "/other". Share and
    // drive paths are separate from slash paths: "/server/share" and "/C:/dir" both reach the root
    // page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Dispatch(node, c.path), c.page);
    }
}

TEST(EHTTPServerPageNodeTest, NoPageNoDefaultIs404)
{
    EHTTPServerPageNode node(Url("/"));
    node.SetPageHandler(Url("/form"), new NamedPage("form"), true);
    // A path without a page is refused at the URL stage, before any header is looked at.
    EXPECT_EQ(Dispatch(node, "/other"), "refused at url: HTTP/1.0 404 Not Found");
    EXPECT_FALSE(node.HasDefaultPageHandler());
    node.SetDefaultPageHandler(new NamedPage("default"), true);
    EXPECT_TRUE(node.HasDefaultPageHandler());
    EXPECT_EQ(Dispatch(node, "/other"), "default");
    node.RemoveDefaultPageHandler();
    EXPECT_FALSE(node.HasDefaultPageHandler());
    // Removing the default page brings back the 404; "/form" being registered makes no difference
    // to "/other".
    EXPECT_EQ(Dispatch(node, "/other"), "refused at url: HTTP/1.0 404 Not Found");
}

TEST(EHTTPServerPageNodeTest, AllowedMethods)
{
    EHTTPServerPageNode node(Url("/"));
    node.SetPageHandler(Url("/"), new NamedPage("page", nullptr, "GET, POST"), true);
    const struct {
        const char* method;
        const char* result;
    } cases[] = {
        {"GET", "page"},
        {"POST", "page"},
        {"post", "refused at url: HTTP/1.0 405 Method Not Allowed"},
        {"PUT", "refused at url: HTTP/1.0 405 Method Not Allowed"},
    };
    // The method is compared with its case, so "post" is refused although "POST" is listed. The
    // refusal comes at the URL stage.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(Dispatch(node, "/", c.method), c.result);
    }
}

TEST(EHTTPServerPageNodeTest, FiltersRefuseWithTheirOwnError)
{
    const struct {
        RefusingFilter::Stage stage;
        const char* result;
        // A refusal at the URL leaves this at 0, as the page's session has not been started by
        // then. From the header stage on it exists and must be ended too.
        int pageSessions;
    } cases[] = {
        {RefusingFilter::kNever, "page", 1},
        {RefusingFilter::kURL, "refused at url: HTTP/1.0 403 by filter", 0},
        {RefusingFilter::kHeader, "refused at header: HTTP/1.0 403 by filter", 1},
        {RefusingFilter::kFull, "refused at full: HTTP/1.0 403 by filter", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        EHTTPServerPageNode node(Url("/"));
        // The node owns the page, but the pointer stays usable for the counts because the node
        // lives to the end of the round.
        auto* page = new NamedPage("page");
        node.SetPageHandler(Url("/"), page, true);
        RefusingFilter passing("a", RefusingFilter::kNever);
        RefusingFilter filter("b", c.stage);
        // Passed as not owned, since both filters are local variables that the node must not
        // delete.
        node.AddFilter(&passing, false);
        node.AddFilter(&filter, false);
        EXPECT_TRUE(node.HasFilter("b"));
        EXPECT_EQ(Dispatch(node, "/x"), c.result);
        EXPECT_EQ(page->started, c.pageSessions);
        EXPECT_EQ(page->ended, c.pageSessions);
        // Both filter sessions end exactly once whichever stage refuses, including that of the
        // filter that accepted before the refusal.
        EXPECT_EQ(filter.ended, 1);
        EXPECT_EQ(passing.ended, 1);
        node.RemoveFilter("b");
        EXPECT_FALSE(node.HasFilter("b"));
    }
}

TEST(EHTTPServerPageNodeTest, ReplacedAndRemovedPagesAreDeletedWhenOwned)
{
    int destroyed = 0;
    {
        EHTTPServerPageNode node(Url("/"));
        // Shares the counter with the owned pages, so a wrong delete by the node would show in the
        // count.
        NamedPage borrowed("borrowed", &destroyed);
        node.SetPageHandler(Url("/p"), new NamedPage("first", &destroyed), true);
        EXPECT_TRUE(node.HasPageHandler(Url("/p")));
        node.SetPageHandler(Url("/p"), new NamedPage("second", &destroyed), true);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(Dispatch(node, "/p"), "second");
        node.SetPageHandler(Url("/p"), &borrowed, false);
        EXPECT_EQ(destroyed, 2);
        node.RemovePageHandler(Url("/p"));
        EXPECT_FALSE(node.HasPageHandler(Url("/p")));
        EXPECT_EQ(destroyed, 2);  // not owned
        node.SetPageHandler(Url("/q"), new NamedPage("kept", &destroyed), true);
        node.SetDefaultPageHandler(new NamedPage("default", &destroyed), true);
        node.SetDefaultPageHandler(new NamedPage("default2", &destroyed), true);
        // The first two pages at "/p" and the replaced default make 3. Still alive are "kept",
        // "default2" and the borrowed page, which bring the total to 6 after the scope.
        EXPECT_EQ(destroyed, 3);
    }
    EXPECT_EQ(destroyed, 6);  // the node's pages, and the borrowed one going out of scope
}

TEST(EHTTPServerPageNodeTest, OwnedFiltersAreDeletedWithTheNode)
{
    // Static because a local struct's methods cannot use an automatic variable of the enclosing
    // function.
    static int destroyed = 0;
    struct CountedFilter : RefusingFilter {
        CountedFilter() : RefusingFilter("f", kNever) {}
        ~CountedFilter() override { ++destroyed; }
    };
    {
        EHTTPServerPageNode node(Url("/"));
        node.AddFilter(new CountedFilter, true);
        node.AddFilter(new CountedFilter, true);  // same name: the first goes
        EXPECT_EQ(destroyed, 1);
    }
    // The second filter goes with the node, the first having gone when its name was taken over.
    EXPECT_EQ(destroyed, 2);
}

TEST(EHTTPServerPageNodeTest, PathRule)
{
    const struct {
        const char* path;
        const char* key;
        // True also when path and key are the same place, as with "/a" and "/a/".
        bool below;
    } cases[] = {
        {"/a/b", "/a", true},
        {"/a", "/a/", true},
        {"/A/B", "/a\\b", true},
        {"/ab", "/a", false},
        {"/", "/a", false},
        {"/x", "", true},
        {"/x", "/", true},
        {"/a/./b/../c", "/a/c", true},
        {"/../../a", "/a", true},
        {"\\\\h\\s", "/h/s", false},
        {"/h/s", "\\\\h\\s", false},
        {"d:\\x", "D:\\", true},
        // Deep paths, and ".." taking components away across the first eight.
        {"/1/2/3/4/5/6/7/8/9/10/11", "/1/2/3/4/5/6/7/8/9/10", true},
        {"/1/2/3/4/5/6/7/8/9/10/11", "/1/2/3/4/5/6/7/8/9/x", false},
        {"/1/2/3/4/5/6/7/8/9/10/../../../../x", "/1/2/3/4/5/6/x", true},
        {"/1/2/3/4/5/6/7/x/y", "/1/2/3/4/5/6/7/8/9/../../x", true},
        {"/1/2/3/4/5/6/7/8", "/1/2/3/4/5/6/7/8/9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " + c.key);
        // Both arguments are normalised, not just the path: the key "/1/2/3/4/5/6/7/8/9/../../x"
        // becomes "/1/2/3/4/5/6/7/x", which "/1/2/3/4/5/6/7/x/y" is below. A ".." with nothing
        // left to remove is dropped, so "/../../a" is "/a".
        EXPECT_EQ(EHTTPServerPageNode::IsAtOrBelow(c.path, c.key), c.below);
    }
}

}  // namespace
}  // namespace norvik
