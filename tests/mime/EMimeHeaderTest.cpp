// Headers: reading raw text with continuations, the index through every change, writing.
#include <norvikinet/mime/EMimeHeader.h>
#include <norvikinet/mime/EMimePartTyped.h>
#include "mime/PartText.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvik {
namespace {

using test::Written;

// The header as "Name=value|Name=value" for compact expectations.
std::string Dump(const EMimeHeader& h)
{
    // Several elements of one line appear joined with "; ", so a continuation shows up as part of
    // a value and a separate line as a new '|' entry.
    std::string out;
    for (const EMimeHeaderLine& line : h.Lines()) {
        if (!out.empty()) out += '|';
        out += line.Name().ToStdString() + "=" + line.Value().ToStdString();
    }
    return out;
}

// Checks that every name's index entries point at lines of that name, in order.
void ExpectIndexInStep(const EMimeHeader& h)
{
    unsigned int total = 0;
    for (unsigned int i = 0; i < h.Size(); ++i) {
        const Chaine& name = h[i].Name();
        unsigned int seen = 0;
        // Counts the earlier lines of the same name, ignoring case, which gives this line's place
        // among them. In R, S, R the last line has one before it, so it must be entry 1 of R.
        for (unsigned int j = 0; j < i; ++j) seen += h[j].Name().EqualsNoCase(name.view());
        // Only the first line of a name adds its count, so each name is counted once. If the index
        // held an entry too many, the total would exceed the number of lines.
        if (seen == 0) total += h.Count(name);
        // Checked before the lookup, which throws when the place is out of range. A failure here
        // leaves this helper only, not the test that called it.
        ASSERT_LT(seen, h.Count(name));
        // Addresses are compared, so another line with the same text in the wrong place doesn't
        // pass.
        EXPECT_EQ(&h.Get(name, seen), &h[i]);
    }
    EXPECT_EQ(total, h.Size());
}

TEST(EMimeHeaderTest, ReadsRawText)
{
    // A line ends at an LF, and the CRs before it go with it. A CR alone ends nothing and becomes
    // a space. A line that starts with a space or a tab adds its elements to the first line of the
    // last name read, as the R row shows. Blank lines are skipped and don't end the header, so "
    // x" still reaches A.
    struct Case {
        const char* text;
        const char* dump;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\n", "A=1|B=2"},
        {" X: 1", "X=1"},
        {"Subject: a\r\n b", "Subject=a; b"},
        {"Subject: a\n\tb\n c;d", "Subject=a; b; c; d"},
        {"R: 1\r\nR: 2\r\n more\r\nS: 3", "R=1; more|R=2|S=3"},
        {"A: 1\r\n\r\n x", "A=1; x"},
        {"NoColon\r\nB:", "NoColon=|B="},
        {"\r\n\r\n", ""},
        {"A: 1\r\r\nB: 2", "A=1|B=2"},
        {"A: x\rB: y", "A=x B: y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const EMimeHeader h{Chaine(c.text)};
        EXPECT_EQ(Dump(h), c.dump);
        ExpectIndexInStep(h);
        // Set starts over but keeps the last name: a leading blank line continues it.
        EMimeHeader again;
        again.Add(Chaine("Old: 1"));
        again.Set(Chaine(c.text));
        // Only the row that starts with a space differs. Its text continues "Old", whose line is
        // already gone, so a new line of that name is made and "X: 1" becomes its value.
        EXPECT_EQ(Dump(again), c.text[0] == ' ' ? std::string("Old=X: 1") : std::string(c.dump));
    }
}

TEST(EMimeHeaderTest, RepeatedNamesAndLookups)
{
    // The two spellings of Received count as one name, and their entries are numbered in header
    // order. Looking up by a text in brackets gives the first.
    EMimeHeader h(Chaine("Received: a\r\nHost: h\r\nreceived: b\r\n"));
    EXPECT_EQ(h.Count(Chaine("RECEIVED")), 2u);
    EXPECT_EQ(h.Get(Chaine("RECEIVED"), 1).Value().ToStdString(), "b");
    EXPECT_EQ(h["received"].Value().ToStdString(), "a");
    EXPECT_TRUE(h.Exist(Chaine("host")));
    EXPECT_FALSE(h.Exist(Chaine("Date")));
    EXPECT_EQ(h.Count(Chaine("Date")), 0u);
    EXPECT_THROW(h.Get(Chaine("Date"), 0), std::out_of_range);
    // Host has a single line, so place 1 is already out of range, just as position 3 is in a
    // header of three lines.
    EXPECT_THROW(h.Get(Chaine("Host"), 1), std::out_of_range);
    EXPECT_THROW(h.FromPos(3), std::out_of_range);
    EXPECT_EQ(h.IsEmpty(), 0u);
    EXPECT_EQ(EMimeHeader().IsEmpty(), 1u);
}

TEST(EMimeHeaderTest, ChangesKeepTheIndexInStep)
{
    struct Step {
        const char* what;
        // Each step works on the header as the one before left it, so the order of the steps is
        // part of the test.
        void (*apply)(EMimeHeader&);
        const char* dump;
    } steps[] = {
        {"add lines",
         [](EMimeHeader& h) {
             // The two Content-Length lines stand apart, with Host between them. Removing both
             // later moves Host from position 2 to 1 and Date from 4 to 2, and the index has to
             // follow.
             h.Add(Chaine("Content-Type: text/html"));
             h.Add(Chaine("Content-Length: 10"));
             h.Add(Chaine("Host: h"));
             h.Add(Chaine("content-length: 11"));
         },
         "Content-Type=text/html|Content-Length=10|Host=h|content-length=11"},
        {"set value keeps name and place",
         [](EMimeHeader& h) { h.SetValue(Chaine("content-type"), Chaine("text/plain")); },
         "Content-Type=text/plain|Content-Length=10|Host=h|content-length=11"},
        {"set value of a new name appends",
         [](EMimeHeader& h) { h.SetValue(Chaine("Date"), Chaine("d")); },
         "Content-Type=text/plain|Content-Length=10|Host=h|content-length=11|Date=d"},
        {"remove every line of a name",
         [](EMimeHeader& h) { h.Remove(Chaine(" Content-Length ")); },
         "Content-Type=text/plain|Host=h|Date=d"},
        {"remove an absent name", [](EMimeHeader& h) { h.Remove(Chaine("X")); },
         "Content-Type=text/plain|Host=h|Date=d"},
        {"add value to the first line",
         [](EMimeHeader& h) {
             // A second host line comes first, so that AddValue has two to choose from. It takes
             // the earlier one and splits its text at the ';'.
             h.Add(Chaine("host"), Chaine("k"));
             h.AddValue(Chaine("HOST"), Chaine("p=1;q"));
         },
         "Content-Type=text/plain|Host=h; p=1; q|Date=d|host=k"},
        {"empty names are ignored",
         [](EMimeHeader& h) {
             // The name is judged after cleaning, so one made only of blanks counts as empty. The
             // three calls go through three different forms of Add.
             h.Add(Chaine(" \t "), Chaine("v"));
             h.Add(Chaine("\r\n"));
             h.Add(Chaine(""), PTableau<Chaine>{Chaine("x")});
         },
         "Content-Type=text/plain|Host=h; p=1; q|Date=d|host=k"},
        {"add lines of another header",
         [](EMimeHeader& h) { h.Add(EMimeHeader(Chaine("X: 1\r\nHost: z")).Lines()); },
         "Content-Type=text/plain|Host=h; p=1; q|Date=d|host=k|X=1|Host=z"},
        {"add its own lines",
         [](EMimeHeader& h) {
             // The copy lives until the end of this statement, so its lines stay valid while h
             // grows from 6 to 12. Removing three names then leaves the two X lines.
             h.Add(EMimeHeader(h).Lines());
             h.Remove(Chaine("host"));
             h.Remove(Chaine("content-type"));
             h.Remove(Chaine("Date"));
         },
         "X=1|X=1"},
        {"set replaces",
         [](EMimeHeader& h) { h.Set(PTableau<EMimeHeaderLine>{EMimeHeaderLine(Chaine("A: 1"))}); },
         "A=1"},
    };
    EMimeHeader h;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.apply(h);
        EXPECT_EQ(Dump(h), s.dump);
        ExpectIndexInStep(h);
    }
}

TEST(EMimeHeaderTest, AddsItsOwnLinesAgain)
{
    // The added line may live in the header's own storage, which grows under it.
    EMimeHeader h(Chaine("A-Long-Enough-Header-Name: 1\r\nB: 2"));
    // The argument refers to a line inside h. When the storage moves to grow, that reference would
    // no longer be valid, so the line has to be copied first. The loop adds 20 of each name, and
    // the next one adds ten more B.
    for (unsigned int i = 0; i < 40; ++i) h.Add(h[i % 2]);
    for (unsigned int i = 0; i < 10; ++i) h += h.Get(Chaine("b"), i);
    EXPECT_EQ(h.Count(Chaine("a-long-enough-header-name")), 21u);
    EXPECT_EQ(h.Count(Chaine("B")), 31u);
    // The last name takes the spelling of the line that was added, not the "b" it was looked up
    // with.
    EXPECT_EQ(h.LastName().ToStdString(), "B");
    ExpectIndexInStep(h);
}

TEST(EMimeHeaderTest, ContinuationsFollowTheLastName)
{
    EMimeHeader h;
    h.Add(Chaine("R: 1"));
    h.Add(Chaine("R: 2"));
    h.Add(PTableau<Chaine>{Chaine(" cont")});
    EXPECT_EQ(Dump(h), "R=1; cont|R=2");  // appended to the first line of that name

    // Removing exactly the last name clears it as well, so the continuation that follows has
    // nothing to attach to.
    h.Remove(Chaine("R"));
    EXPECT_TRUE(h.LastName().IsEmpty());
    h.Add(PTableau<Chaine>{Chaine(" Y: 2")});  // no last name: an ordinary line
    EXPECT_EQ(Dump(h), "Y=2");

    h.Add(Chaine("Z: 1"));
    h.Remove(Chaine("z"));  // not byte for byte the last name: it stays
    EXPECT_EQ(h.LastName().ToStdString(), "Z");
    // The last name is still Z but its line is gone, so the continuation makes a new Z line.
    h.Add(PTableau<Chaine>{Chaine("\tagain")});
    EXPECT_EQ(Dump(h), "Y=2|Z=again");
    h.RemoveAll();
    EXPECT_EQ(h.Size(), 0u);
    EXPECT_EQ(h.LastName().ToStdString(), "Z");
}

TEST(EMimeHeaderTest, Writing)
{
    const EMimeHeader h(Chaine("Content-Length: 10\r\nHost: h\r\nX:"));
    EXPECT_EQ(h.AsChaine().ToStdString(), "Content-Length: 10\r\nHost: h\r\nX: \r\n");
    // Bit 1 asks for the header, and without it nothing is written. Bit 8 leaves out
    // Content-Length, and bit 4 makes no difference to a header alone.
    struct Case {
        unsigned long flags;
        const char* written;
    } cases[] = {
        {0, ""},
        {4, ""},
        {1, "Content-Length: 10\r\nHost: h\r\nX: \r\n"},
        {1 | 8, "Host: h\r\nX: \r\n"},
        {1 | 4, "Content-Length: 10\r\nHost: h\r\nX: \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(Written(h, c.flags), c.written);
        // The length is that of the full text, 34 bytes here, even where the flags write less or
        // nothing. It can't be used as the size of what SendTo writes in those cases.
        EXPECT_EQ(h.GetContentLength(c.flags), h.AsChaine().GetLength());  // whatever the flags
    }
}

TEST(EMimeHeaderTest, LookupsHoldWhileTheHeaderGrowsAndShrinksPastTheIndex)
{
    // Short headers are searched line by line, long ones through the index: every lookup
    // must give the same answers on both sides of that length, and while crossing it.
    const char* const names[] = {"Accept", "host", "X-A", "HOST", "Via", "accept", "Host"};
    EMimeHeader h;
    // The header is captured by reference, so each call checks its state at that moment.
    const auto expectLookups = [&](const char* when) {
        SCOPED_TRACE(when);
        ExpectIndexInStep(h);
        for (const char* name : names) {
            // Counted line by line from the header itself, so the expected number doesn't depend
            // on the lookup being tested.
            unsigned int count = 0;
            for (const EMimeHeaderLine& line : h.Lines())
                count += line.Name().EqualsNoCase(std::string_view(name));
            EXPECT_EQ(h.Count(Chaine(name)), count) << name;
            EXPECT_EQ(h.Exist(Chaine(name)), count > 0) << name;
        }
        EXPECT_FALSE(h.Exist(Chaine("Absent")));
        EXPECT_THROW(h.Get(Chaine("Absent"), 0), std::out_of_range);
        // One past the last entry has to throw. While no Via line has been added the count is 0,
        // and the very first place throws.
        EXPECT_THROW(h.Get(Chaine("Via"), h.Count(Chaine("Via"))), std::out_of_range);
    };
    for (int i = 0; i < 60; ++i) {
        // Sixty lines over seven spellings give the first four 9 lines each and the other three 8.
        // The spellings of Host are mixed with the rest, so their positions lie spread over the
        // whole header.
        h.Add(Chaine(names[i % 7]), Chaine(std::to_string(i)));
        expectLookups(("after adding line " + std::to_string(i)).c_str());
    }
    h.SetValue(Chaine("via"), Chaine("first"));
    EXPECT_EQ(h.Get(Chaine("VIA"), 0).Value(), "first");
    h.Remove(Chaine("Host"));  // every "host", "HOST" and "Host": 60 lines become 35
    expectLookups("after removing a name");
    h.Remove(Chaine("accept"));
    expectLookups("after falling below the index");
    // Nine X-A and eight Via lines are left.
    EXPECT_EQ(h.Size(), 17u);
    for (int i = 0; i < 10; ++i) h.Add(Chaine("Accept"), Chaine("again"));
    expectLookups("after growing past the index again");
    EXPECT_EQ(h.Get(Chaine("ACCEPT"), 9).Value(), "again");
}

TEST(EMimeHeaderTest, WritingUsesTheStreamsLineEnd)
{
    // The lines go out in one text, each ended the way SendEol(false) would end it: with the
    // stream's own line end, and not again after a value that already ends a line.
    EMimeHeader h(Chaine("A: 1\r\nB: two; x=\"y;z\""));
    h.Add(Chaine("C"), Chaine("3"));
    EMimeHeaderLine raw(Chaine("D"), Chaine("4"));
    // Adding straight to the element list skips the cleaning, which is how a value can keep its
    // line end. Adding the line to the header then leaves its elements as they are.
    raw.Values().Add(Chaine("ends\r\n"));
    h.Add(raw);
    h.Add(Chaine("E: 5"));
    struct Case {
        const char* eol;
        const char* written;
    } cases[] = {
        {"\r\n", "A: 1\r\nB: two; x=\"y;z\"\r\nC: 3\r\nD: 4; ends\r\nE: 5\r\n"},
        {"\n", "A: 1\nB: two; x=\"y;z\"\nC: 3\nD: 4; ends\r\nE: 5\n"},
        {"", "A: 1B: two; x=\"y;z\"C: 3D: 4; ends\r\nE: 5"},
    };
    // Line D brings its own CR LF and gets no second line end, so it looks the same for all three
    // streams. With an empty line end the other lines run together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eol);
        test::CollectOStream out(c.eol);
        h.SendTo(out, EMimePart::kHeader);
        EXPECT_EQ(out.text, c.written);
        // Line by line, as each line writes itself: the same bytes.
        test::CollectOStream each(c.eol);
        for (const EMimeHeaderLine& line : h.Lines()) line.SendTo(each, 0);
        EXPECT_EQ(each.text, out.text);
    }
}

TEST(EMimeHeaderTest, PartsOfOneTypeKeepTheirOwnHeaders)
{
    // Parts made one after another with the same type and encoding start from the same
    // lines; a change to one part's header is that part's alone, before and after.
    EMimePartBuffer first(Chaine("1"), Chaine("text/plain"), Chaine());
    // Both changes are made before the second part exists. If the starting lines were shared, the
    // second part would show text/html or X-First.
    first.Header().Add(Chaine("X-First: 1"));
    first.Header().SetValue(Chaine("Content-Type"), Chaine("text/html"));
    EMimePartBuffer second(Chaine("2"), Chaine("text/plain"), Chaine());
    EMimePartBuffer other(Chaine("3"), Chaine("image/png"), Chaine());
    EMimePartBuffer third(Chaine("4"), Chaine("text/plain"), Chaine());
    // The same check for a removal: the fourth part, made afterwards, must still have its
    // Content-Type.
    third.Header().Remove(Chaine("Content-Type"));
    const EMimePartBuffer fourth(Chaine("5"), Chaine("text/plain"), Chaine());
    EXPECT_EQ(first.Header().AsChaine().ToStdString(), "Content-Type: text/html\r\nX-First: 1\r\n");
    EXPECT_EQ(second.Header().AsChaine().ToStdString(), "Content-Type: text/plain\r\n");
    EXPECT_EQ(other.Header().AsChaine().ToStdString(),
              "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n");
    EXPECT_EQ(third.Header().AsChaine().ToStdString(), "");
    EXPECT_EQ(fourth.Header().AsChaine().ToStdString(), "Content-Type: text/plain\r\n");
}

TEST(EMimeHeaderTest, BufferParts)
{
    // A type that begins with "text/", in any case, gets no transfer encoding of its own. Any
    // other type, the empty one and "tex" included, is marked binary. An encoding given by the
    // caller is written as it is.
    struct Case {
        const char* type;
        const char* encoding;
        const char* header;
    } cases[] = {
        {"application/xml", "",
         "Content-Type: application/xml\r\nContent-Transfer-Encoding: binary\r\n"},
        {"text/plain", "", "Content-Type: text/plain\r\n"},
        {"TEXT/html; charset=x", "", "Content-Type: TEXT/html; charset=x\r\n"},
        {"text/plain", "base64",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n"},
        {"", "", "Content-Type: \r\nContent-Transfer-Encoding: binary\r\n"},
        {"tex", "", "Content-Type: tex\r\nContent-Transfer-Encoding: binary\r\n"},
    };
    // The explicit length keeps the NUL in the body. Without it the text would end after the "a".
    const std::string body("a\0bc", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const EMimePartBuffer part(Chaine(body), Chaine(c.type), Chaine(c.encoding));
        EXPECT_TRUE(part.HasHeader());
        EXPECT_FALSE(part.IsMultipart());
        const std::string header = c.header;
        const struct {
            unsigned long flags;
            std::string text;
        } writes[] = {
            {0, body},
            {1, header + "\r\n" + body},
            {1 | 4, header + "\r\n"},
            {4, ""},
        };
        // The body goes out unchanged for every row, also the one marked base64: the encoding here
        // is a label in the header, and the part doesn't convert its content.
        for (const auto& w : writes) {
            SCOPED_TRACE(w.flags);
            EXPECT_EQ(Written(part, w.flags), w.text);
        }
        EXPECT_EQ(part.GetContentLength(0), 4u);
        // The header, 2 bytes for the blank line after it and 4 for the body. A plain text/plain
        // header has 26 bytes, which makes 32.
        EXPECT_EQ(part.GetContentLength(1), header.size() + 2 + 4);
        EXPECT_EQ(part.GetContentLength(1 | 4), header.size() + 2 + 4);  // bit 4 not counted
    }
}

}  // namespace
}  // namespace norvik
