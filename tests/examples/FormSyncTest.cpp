// norvik-formsync end to end: the example in a child process on a free loopback port with a
// state folder of its own, driven over real sockets as a PDF reader would. Submissions in the
// three formats are stored, read back through .xfdf and .fdf (and by Python's XML parser),
// survive a restart; refusals answer, log and notify once each and leave the database alone;
// the served PDF, rendered by poppler, shows the stored values in their fields.
#include "FormFields.h"
#include "examples/FormSyncProcess.h"
#include "support/RunTool.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace norvik::formsync {
namespace {

using namespace norvik::test;

std::string Fixture(const std::string& name)
{
    return test::ScratchDir::Read(std::string(FORMSYNC_FIXTURES) + "/" + name);
}

// Everything the database holds, as text, read straight from the file.
std::string Snapshot(const std::string& state)
{
    const std::string path = state + "/Norvik/norvik-formsync/forms.sqlite";
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open " + path;
    }
    const char* sql =
        "SELECT 'table ' || name FROM sqlite_master WHERE type = 'table' UNION ALL "
        "SELECT * FROM (SELECT 'record ' || id || '|' || title || '|' || IFNULL(updated, '') "
        "FROM records ORDER BY id) UNION ALL "
        "SELECT * FROM (SELECT 'field ' || record_id || '|' || name || '=' || value "
        "FROM field_values ORDER BY record_id, rowid)";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out += '\n';
        }
    } else {
        out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// What each fixture holds, field for field, as its format's description defines it.
const FormFields kFromXfdf = {
    {"name", "O'Brien & \"Sons\" <Ltd>"},
    {"company", "[Brackets] (round) {curly}"},
    {"city",
     "Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x80\x93 "
     "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
    {"notes", "x'); DELETE FROM field_values; --"},
};
const FormFields kFromFdf = {
    {"name", "Ada (Countess) of Lovelace & co. \\ \"q\""},
    {"company", "Analytical Engines & \xC2\xA9 Ltd n\xC2\xB0"},
    {"city",
     "K\xC3\xB8"
     "benhavn \xE2\x80\x93 \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
    {"notes", "Line one\nLine two (2) [x] <y> 100%"},
};
const FormFields kFromUrlEncoded = {
    {"name",
     "Ren\xC3\xA9"
     "e \"La Fleur\" d'Arc"},
    {"company", "A&B <b>[1]</b>"},
    {"city", "\xE5\x8C\x97\xE4\xBA\xAC \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
    {"notes", "50% off; ') OR 1=1 --"},
};

// The fields of record `id` as the .xfdf and the .fdf pages give them.
void ExpectRecord(int port, int id, const FormFields& expected)
{
    SCOPED_TRACE("record " + std::to_string(id));
    const std::string base = "/forms/" + std::to_string(id);
    const std::string pdf = "http://127.0.0.1:" + std::to_string(port) + base + ".pdf";
    const struct Document {
        const char* suffix;
        const char* type;
        std::string pointer;  // how it names the PDF
        ReadResult (*read)(std::string_view);
    } documents[] = {
        {".xfdf", "application/vnd.adobe.xfdf", "<f href=\"" + pdf + "\"/>", &ReadXfdf},
        {".fdf", "application/vnd.fdf", "/F << /FS /URL /F (" + pdf + ") >>", &ReadFdf},
    };
    std::string xfdf;
    for (const Document& d : documents) {
        SCOPED_TRACE(d.suffix);
        const Reply reply = Get(port, base + d.suffix);
        ASSERT_EQ(reply.status, 200) << reply.head;
        EXPECT_NE(reply.head.find(std::string("Content-Type: ") + d.type), std::string::npos);
        EXPECT_NE(reply.body.find(d.pointer), std::string::npos) << reply.body;
        const ReadResult read = d.read(reply.body);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.fields, expected);
        if (d.read == &ReadXfdf) xfdf = reply.body;
    }

    // An XML parser that is not ours reads the same values (Python's ElementTree).
    const test::ToolResult python = test::RunTool(
        {"-c",
         "import sys, xml.etree.ElementTree as E\n"
         "ns = {'x': 'http://ns.adobe.com/xfdf/'}\n"
         "root = E.fromstring(sys.stdin.buffer.read())\n"
         "for f in root.findall('x:fields/x:field', ns):\n"
         "    v = f.find('x:value', ns)\n"
         "    sys.stdout.buffer.write(('[%s=%s]' % (f.get('name'), v.text or '')).encode())\n"},
        xfdf, {}, "/usr/bin/python3");
    std::string joined;
    for (const FormField& f : expected) joined += "[" + f.name + "=" + f.value + "]";
    EXPECT_EQ(python.status, 0) << python.err;
    EXPECT_EQ(python.out, joined);
}

TEST(FormSync, SubmissionsAreStoredReadBackAndSurviveARestart)
{
    test::ScratchDir state;
    {
        FormSync app(state.Path());
        ASSERT_TRUE(app.Started()) << app.Output();
        const int port = app.Port();
        // The sample record as the first start made it.
        ExpectRecord(port, 1,
                     {{"name", "Ada Lovelace"},
                      {"company", "Analytical Engines Ltd"},
                      {"city", "London"},
                      {"notes", "The first program, 1843"}});

        const Reply xfdf = Exchange(port, Request("POST", "/forms/2", "application/vnd.adobe.xfdf",
                                                  Fixture("submission.xfdf")));
        ASSERT_EQ(xfdf.status, 200) << xfdf.head << xfdf.body;
        const ReadResult xfdfAnswer = ReadXfdf(xfdf.body);
        EXPECT_TRUE(xfdfAnswer.ok) << xfdfAnswer.error;
        EXPECT_EQ(xfdfAnswer.fields, kFromXfdf);

        const Reply fdf = Exchange(
            port, Request("POST", "/forms/3", "application/vnd.fdf", Fixture("submission.fdf")));
        ASSERT_EQ(fdf.status, 200) << fdf.head << fdf.body;
        const ReadResult fdfAnswer = ReadFdf(fdf.body);
        EXPECT_TRUE(fdfAnswer.ok) << fdfAnswer.error;
        EXPECT_EQ(fdfAnswer.fields, kFromFdf);

        const Reply html =
            Exchange(port, Request("POST", "/forms/1", "application/x-www-form-urlencoded",
                                   Fixture("submission.urlencoded")));
        ASSERT_EQ(html.status, 200) << html.head << html.body;
        EXPECT_NE(html.body.find("<th>company</th><td>A&amp;B &lt;b&gt;[1]&lt;/b&gt;</td>"),
                  std::string::npos)
            << html.body;

        ExpectRecord(port, 1, kFromUrlEncoded);
        ExpectRecord(port, 2, kFromXfdf);
        ExpectRecord(port, 3, kFromFdf);
        EXPECT_EQ(app.Notices(), 0u) << app.Output();
        ASSERT_TRUE(app.Stop()) << app.Output();
    }
    // The values that look like SQL stayed values: the tables and the other records are there.
    const std::string snapshot = Snapshot(state.Path());
    // The database is private, as the log is.
    const auto perms =
        std::filesystem::status(state.Path() + "/Norvik/norvik-formsync/forms.sqlite")
            .permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(snapshot.find("table records\ntable field_values\n"), std::string::npos) << snapshot;
    EXPECT_EQ(Count(snapshot, "\nfield "), 12u) << snapshot;

    FormSync again(state.Path());
    ASSERT_TRUE(again.Started()) << again.Output();
    ExpectRecord(again.Port(), 1, kFromUrlEncoded);
    ExpectRecord(again.Port(), 2, kFromXfdf);
    ExpectRecord(again.Port(), 3, kFromFdf);
    EXPECT_EQ(Snapshot(state.Path()), snapshot);
    EXPECT_TRUE(again.Stop()) << again.Output();
}

TEST(FormSync, RefusalsAnswerLogNotifyOnceAndLeaveTheDatabaseAlone)
{
    const std::string xfdf = Fixture("submission.xfdf");
    const std::string form = "application/x-www-form-urlencoded";
    const struct Case {
        const char* name;
        std::string request;
        int status;
        char letter;  // the log record's outcome
        const char* notice;
        bool finish = false;  // the client ends its side after the request
    } cases[] = {
        {"a foreign Referer",
         Request("POST", "/forms/1", "application/vnd.adobe.xfdf", xfdf,
                 "Referer: http://example.com/forms/1.pdf\r\n"),
         403, 'I', "IntrusionInvalidReferer"},
        {"an oversized body",
         "POST /forms/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + form +
             "\r\nContent-Length: 300000\r\n\r\n" + std::string(4096, 'a'),
         403, 'I', "IntrusionRequestTooLarge"},
        {"an unknown path", Request("GET", "/secret.txt", "", ""), 404, 'I',
         "IntrusionInvalidRequest"},
        {"an unknown document", Request("GET", "/forms/1.html", "", ""), 404, 'I',
         "IntrusionInvalidRequest"},
        {"malformed XFDF",
         Request("POST", "/forms/1", "application/vnd.adobe.xfdf",
                 "<xfdf><fields><field name=\"name\"><value>x</value></fields></xfdf>"),
         400, 'R', "IntrusionInconsistentHeader"},
        {"XFDF with an external entity",
         Request("POST", "/forms/1", "application/vnd.adobe.xfdf",
                 "<!DOCTYPE xfdf [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><xfdf><fields>"
                 "<field name=\"name\"><value>&e;</value></field></fields></xfdf>"),
         400, 'R', "IntrusionInconsistentHeader"},
        {"malformed FDF",
         Request("POST", "/forms/1", "application/vnd.fdf",
                 "%FDF-1.2\n1 0 obj << /FDF << /Fields [ << /T (name) /V (x"),
         400, 'R', "IntrusionInconsistentHeader"},
        {"another method", Request("PUT", "/forms/1", form, ""), 405, 'I',
         "IntrusionInvalidRequest"},
        {"a POST to a document", Request("POST", "/forms/1.pdf", form, "name=x"), 405, 'I',
         "IntrusionInvalidRequest"},
        {"another content type", Request("POST", "/forms/1", "text/plain", "name=x"), 415, 'I',
         "IntrusionInconsistentHeader"},
        {"a body without a length",
         "POST /forms/1 HTTP/1.0\r\nContent-Type: " + form + "\r\n\r\nname=x", 411, 'I',
         "IntrusionInconsistentHeader", true},
        {"a GET with a body", "GET /forms/1.pdf HTTP/1.1\r\nContent-Length: 6\r\n\r\nname=x", 400,
         'I', "IntrusionInconsistentHeader"},
    };

    test::ScratchDir state;
    FormSync app(state.Path());
    ASSERT_TRUE(app.Started()) << app.Output();
    const std::string before = Snapshot(state.Path());
    ASSERT_NE(before.find("field 1|name=Ada Lovelace"), std::string::npos) << before;
    std::size_t records = 0, notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = Exchange(app.Port(), c.request, c.finish);
        EXPECT_EQ(reply.status, c.status) << reply.head;
        EXPECT_NE(reply.head.find("Connection: close"), std::string::npos);
        ++records;
        ++notices;
        EXPECT_TRUE(WaitUntil([&] { return app.LogRecords().size() >= records; }));
        EXPECT_TRUE(WaitUntil([&] { return app.Notices() >= notices; })) << app.Output();
        const auto log = app.LogRecords();
        ASSERT_EQ(log.size(), records);
        EXPECT_EQ(log.back()[17], c.letter) << log.back();
        const std::string output = app.Output();
        const std::string last = output.substr(output.rfind("intrusion: "));
        EXPECT_EQ(last.rfind(std::string("intrusion: ") + c.notice, 0), 0u) << last;
        EXPECT_EQ(Snapshot(state.Path()), before);
    }
    // Stop delivers every notice still pending: exactly one per refusal, nothing twice.
    ASSERT_TRUE(app.Stop()) << app.Output();
    EXPECT_EQ(app.Notices(), notices) << app.Output();
    EXPECT_EQ(app.LogRecords().size(), records);
    EXPECT_EQ(Snapshot(state.Path()), before);
}

TEST(FormSync, ConcurrentSubmissionsNeverMix)
{
    // Two readers submit the same record again and again at once, each all of its own values:
    // one transaction per submission means the record always holds one reader's values whole.
    test::ScratchDir state;
    FormSync app(state.Path());
    ASSERT_TRUE(app.Started()) << app.Output();
    const std::string names[] = {"name", "company", "city", "notes"};
    auto body = [&](const std::string& value) {
        std::string b;
        for (const std::string& n : names) b += (b.empty() ? "" : "&") + n + "=" + value;
        return b;
    };
    std::atomic<int> answered{0}, ok{0};
    std::vector<std::thread> readers;
    for (const char* value : {"first", "second", "third", "fourth"}) {
        readers.emplace_back([&, value] {
            for (int i = 0; i < 8; ++i) {
                const Reply r = Exchange(
                    app.Port(),
                    Request("POST", "/forms/2", "application/x-www-form-urlencoded", body(value)));
                ++answered;
                if (r.status == 200) ++ok;
            }
        });
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(answered, 32);
    EXPECT_EQ(ok, 32);
    const ReadResult stored = ReadXfdf(Get(app.Port(), "/forms/2.xfdf").body);
    ASSERT_TRUE(stored.ok) << stored.error;
    ASSERT_EQ(stored.fields.size(), 4u);
    for (const FormField& f : stored.fields) EXPECT_EQ(f.value, stored.fields[0].value) << f.name;
    EXPECT_EQ(app.LogRecords().size(), 33u);
    EXPECT_TRUE(app.Stop()) << app.Output();
}

TEST(FormSync, WithoutADisplayTheGuiNoticesArePrinted)
{
    test::ScratchDir state;
    FormSync app(state.Path(), {"--gui"}, false);
    ASSERT_TRUE(app.Started()) << app.Output();
    EXPECT_NE(app.Output().find("the notices are printed instead"), std::string::npos)
        << app.Output();
    EXPECT_NE(app.Output().find("start notice: "), std::string::npos) << app.Output();
    EXPECT_EQ(Get(app.Port(), "/nothing").status, 404);
    EXPECT_TRUE(WaitUntil([&] { return app.Notices() == 1; })) << app.Output();
    EXPECT_TRUE(app.Stop()) << app.Output();
}

// Renders page 1 of `pdf` in grey at 72 dpi (one pixel a point) and counts the dark pixels in
// the box at (x, top) of size w x h, top measured from the page's top edge.
int DarkPixels(const std::string& pdf, const std::string& prefix, int x, int top, int w, int h)
{
    const test::ToolResult r = test::RunTool({"-r", "72", "-gray", "-singlefile", pdf, prefix}, {},
                                             {}, "/usr/bin/pdftoppm");
    if (r.status != 0) return -1;
    const std::string image = test::ScratchDir::Read(prefix + ".pgm");
    int width = 0, height = 0, max = 0, used = 0;
    if (std::sscanf(image.c_str(), "P5 %d %d %d%n", &width, &height, &max, &used) != 3) return -1;
    const std::size_t pixels = static_cast<std::size_t>(used) + 1;
    if (image.size() < pixels + static_cast<std::size_t>(width) * height) return -1;
    int dark = 0;
    for (int row = top; row < top + h && row < height; ++row) {
        for (int col = x; col < x + w && col < width; ++col) {
            if (static_cast<unsigned char>(
                    image[pixels + static_cast<std::size_t>(row) * width + col]) < 100) {
                ++dark;
            }
        }
    }
    return dark;
}

TEST(FormSync, TheServedPdfShowsTheStoredValuesInItsFields)
{
    test::ScratchDir state;
    FormSync app(state.Path());
    ASSERT_TRUE(app.Started()) << app.Output();
    const FormFields values = {
        {"name", "Grace Hopper"},
        {"company", "Remington Rand & Co."},
        {"city", "Arlington"},
        {"notes", "COBOL (1959)"},
    };
    const std::string body =
        "name=Grace+Hopper&company=Remington+Rand+%26+Co.&city=Arlington&notes=COBOL+%281959%29";
    ASSERT_EQ(
        Exchange(app.Port(), Request("POST", "/forms/2", "application/x-www-form-urlencoded", body))
            .status,
        200);
    const Reply pdf = Get(app.Port(), "/forms/2.pdf");
    ASSERT_EQ(pdf.status, 200) << pdf.head;
    EXPECT_NE(pdf.head.find("Content-Type: application/pdf"), std::string::npos);
    ASSERT_EQ(pdf.body.rfind("%PDF-", 0), 0u);

    // The screenshot, kept in the build folder.
    std::filesystem::create_directories(FORMSYNC_SCREENSHOT_DIR);
    const std::string file = std::string(FORMSYNC_SCREENSHOT_DIR) + "/form-2.pdf";
    test::ScratchDir::Write(file, pdf.body);
    const test::ToolResult png = test::RunTool({"-r", "100", "-png", "-singlefile", file,
                                                std::string(FORMSYNC_SCREENSHOT_DIR) + "/form-2"},
                                               {}, {}, "/usr/bin/pdftoppm");
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_TRUE(std::filesystem::file_size(std::string(FORMSYNC_SCREENSHOT_DIR) + "/form-2.png") >
                0);

    // Each value is the text inside its own field's box (the boxes of the blank form, in
    // points from the top-left corner), and the box shows ink that the blank form's lacks.
    const struct Box {
        const char* field;
        int x, top, w, h;
    } boxes[] = {
        {"name", 170, 126, 360, 26},
        {"company", 170, 171, 360, 26},
        {"city", 170, 216, 360, 26},
        {"notes", 170, 259, 360, 78},
    };
    const std::string blank = state.File("blank.pdf");
    test::ScratchDir::Write(blank, test::ScratchDir::Read(FORMSYNC_BLANK_FORM));
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.field);
        const test::ToolResult text =
            test::RunTool({"-x", std::to_string(b.x), "-y", std::to_string(b.top), "-W",
                           std::to_string(b.w), "-H", std::to_string(b.h), file, "-"},
                          {}, {}, "/usr/bin/pdftotext");
        ASSERT_EQ(text.status, 0) << text.err;
        std::string expected;
        for (const FormField& f : values) {
            if (f.name == b.field) expected = f.value;
        }
        EXPECT_NE(text.out.find(expected), std::string::npos) << text.out;
        EXPECT_EQ(DarkPixels(blank, state.File("blank"), b.x + 2, b.top + 2, b.w - 4, b.h - 4), 0);
        EXPECT_GT(DarkPixels(file, state.File("filled"), b.x + 2, b.top + 2, b.w - 4, b.h - 4), 20);
    }
    // qpdf drew these values itself; the viewer is asked to draw the fields only for text
    // the form's font cannot hold.
    EXPECT_EQ(pdf.body.find("/NeedAppearances true"), std::string::npos);
    ASSERT_EQ(Exchange(app.Port(), Request("POST", "/forms/3", "application/vnd.fdf",
                                           Fixture("submission.fdf")))
                  .status,
              200);
    EXPECT_NE(Get(app.Port(), "/forms/3.pdf").body.find("/NeedAppearances true"),
              std::string::npos);

    // HEAD: the header alone.
    const Reply head = Exchange(app.Port(), Request("HEAD", "/forms/2.pdf", "", ""));
    EXPECT_EQ(head.status, 200) << head.head;
    EXPECT_NE(head.head.find("Content-Type: application/pdf"), std::string::npos);
    EXPECT_TRUE(head.body.empty());
    EXPECT_TRUE(app.Stop()) << app.Output();
}

}  // namespace
}  // namespace norvik::formsync
