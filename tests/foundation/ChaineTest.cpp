// Chaine: comparisons with and without case (Latin-1 letters included), search, split, trim,
// replacement, formatting of long caller text, string ids, and copy-on-write across threads.
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/resources/MessageIds.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvik {
namespace {

// Drives Chaine through tables of literal cases, each walked by a loop whose SCOPED_TRACE names
// the case that failed. Expected positions, counts and signs are worked out by hand, so a changed
// literal needs its numbers changed too. Sharing between copies runs through the tests: several
// take a copy first, modify one side and check the other. The string id test switches the
// interface language, a setting outside the string itself, and puts it back before its last
// checks. The last test passes copies between threads through one locked slot and reads the
// results after joining.
int Sign(int v)
{
    // Reduces a comparison result to -1, 0 or 1, since the tables fix the sign and not the size: 7
    // gives 1 - 0 = 1, -3 gives 0 - 1 = -1.
    return (v > 0) - (v < 0);
}

TEST(ChaineTest, Comparisons)
{
    struct Case {
        const char* a;
        const char* b;
        int exact;   // sign of Compare
        int noCase;  // sign of CompareNoCase
    };
    // Capitals have lower byte values than small letters, so "abc" against "ABC" is 1 exactly and
    // 0 without case. Pairs such as \xf7 and \xd7 also lie 0x20 apart, like a letter and its
    // capital, yet must stay different.
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "ABC", 1, 0},
        {"a", "B", 1, -1},  // 'a' > 'B' as bytes, but A < B without case
        {"Zeta", "alpha", -1, 1},
        {"abc", "abcd", -1, -1},
        {"", "", 0, 0},
        {"", "a", -1, -1},
        {"\xe9t\xe9", "\xc9T\xc9", 1, 0},  // été / ÉTÉ
        {"\xe0\xfe", "\xc0\xde", 1, 0},    // à þ / À Þ: both ends of the range
        {"\xf7", "\xd7", 1, 1},            // ÷ and × are not letters
        {"\xff", "\x9f", 1, 1},            // ÿ has no Latin-1 capital
        {"\xdf", "SS", 1, 1},              // ß stays ß
        {"z", "\xe9", -1, -1},             // bytes compare as unsigned
        {"\x80", "\x7f", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        const Chaine a(c.a);
        EXPECT_EQ(Sign(a.Compare(c.b)), c.exact);
        EXPECT_EQ(Sign(a.CompareNoCase(c.b)), c.noCase);
        // Swapping the operands must flip the sign, or a sort using this comparison would have no
        // consistent order.
        EXPECT_EQ(Sign(Chaine(c.b).CompareNoCase(c.a)), -c.noCase);
        EXPECT_EQ(a.EqualsNoCase(c.b), c.noCase == 0);
        EXPECT_EQ(a == Chaine(c.b), c.exact == 0);
        // The result of <=> is tested against 0 rather than passed to Sign, because the standard
        // ordering types do not convert to int.
        const auto order = a <=> Chaine(c.b);
        EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), c.exact);
    }
    // Bytes after a NUL count.
    EXPECT_NE(Chaine(std::string_view("a\0b", 3)), Chaine(std::string_view("a\0c", 3)));
    EXPECT_TRUE(Chaine("Content-TYPE").StartsWith("content-", true));
    EXPECT_FALSE(Chaine("Content-TYPE").StartsWith("content-"));
    EXPECT_TRUE(Chaine("file.PDF").EndsWith(".pdf", true));
    // The suffix is longer than the text, five characters against three, so the answer is false
    // and nothing before the start of the text may be compared.
    EXPECT_FALSE(Chaine("pdf").EndsWith("a.pdf", true));
}

TEST(ChaineTest, CaseChangesFollowTheSameFold)
{
    // Subtracting 0x20 from every high byte would turn \xff into \xdf and \xf7 into \xd7. Both
    // must stay as they are, which also lets MakeLower bring back the starting text.
    Chaine s("ab\xe9\xff\xf7z");
    s.MakeUpper();
    EXPECT_EQ(s, "AB\xc9\xff\xf7Z");
    s.MakeLower();
    EXPECT_EQ(s, "ab\xe9\xff\xf7z");
}

TEST(ChaineTest, Find)
{
    // The text has 19 characters: the commas are at 5 and 12, 'W' at 7, the second 'h' at 14 and
    // \xe9 at 15. The expected positions below come from this count.
    const Chaine s("Hello, World, h\xe9llo");
    struct Case {
        const char* what;
        int start;
        bool noCase;
        int expected;
    };
    // An empty search text is found at the start position itself, 3 here, but a start of 19, equal
    // to the length, already gives -1. A negative start gives -1 too and is not moved up to 0.
    // "hello" from 1 fails because \xe9 does not match a plain 'e'.
    const Case cases[] = {
        {"World", 0, false, 7}, {"world", 0, false, -1},   {"world", 0, true, 7},
        {"hello", 1, true, -1}, {"H\xc9LLO", 0, true, 14}, {"o", 5, false, 8},
        {"", 3, false, 3},      {"", 19, false, -1},       {"llo", 19, false, -1},
        {"x", -1, false, -1},   {"Hello", 100, false, -1}, {"h\xe9llo!", 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " from " << c.start);
        EXPECT_EQ(s.Find(c.what, c.start, c.noCase), c.expected);
        if (c.noCase) {
            // The shorthand must agree with Find called with its case flag set, so both run on the
            // same cases.
            EXPECT_EQ(s.FindNoCase(c.what, c.start), c.expected);
        }
    }
    EXPECT_EQ(s.Find(','), 5);
    EXPECT_EQ(s.Find(',', 6), 12);
    EXPECT_EQ(s.Find(',', 13), -1);
    EXPECT_EQ(s.FindNoCase('W'), 7);
    EXPECT_EQ(s.FindNoCase('w'), 7);
    EXPECT_EQ(s.FindNoCase('\xc9'), 15);
    // Counts from the front even though it looks from the end: the last 'l' is at 17, just before
    // the final 'o'.
    EXPECT_EQ(s.ReverseFind('l'), 17);
    EXPECT_EQ(s.FindOneOf(",!"), 5);
    EXPECT_EQ(Chaine().Find('a'), -1);
    EXPECT_EQ(Chaine().Find("a"), -1);
    EXPECT_EQ(Chaine().FindNoCase('a'), -1);
}

TEST(ChaineTest, FindOutsideQuotes)
{
    struct Case {
        const char* text;
        char c;
        int start;
        int expected;
    };
    // In name="x,y",next the quotes are at 5 and 9, so the comma at 7 is skipped and the one at 10
    // found. Starting at 7 gives 10 as well, which means the quotes before the start have to be
    // counted. An unclosed quote hides the rest of the text.
    const Case cases[] = {
        {"a,b", ',', 0, 1},
        {"name=\"x,y\",next", ',', 0, 10},
        {"name=\"x,y\",next", ',', 7, 10},  // start inside the quotes: still inside
        {"\"a;b\";c;d", ';', 6, 7},
        {"\"unclosed,run", ',', 0, -1},
        {"\"\"a,b", ',', 0, 3},  // an empty run
        {"x\"y\"z", '"', 0, 1},  // looking for the quote itself
        {"x\"y\"z", '"', 2, 3},
        {"", ',', 0, -1},
        {"a,b", ',', 5, -1},
        {"a,b", ',', -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " from " << c.start);
        EXPECT_EQ(Chaine(c.text).FindOutsideQuotes(c.c, c.start), c.expected);
    }
}

TEST(ChaineTest, Split)
{
    struct Case {
        const char* text;
        bool found;
        const char* left;
        const char* right;
    };
    // The cut is made at the first separator, so "key=a=b" leaves "a=b" on the right. Without a
    // separator the left side gets the whole text and the right side is emptied.
    const Case cases[] = {
        {"key=value", true, "key", "value"}, {"key=a=b", true, "key", "a=b"},
        {"=value", true, "", "value"},       {"key=", true, "key", ""},
        {"novalue", false, "novalue", ""},   {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start with old text, so a side that Split failed to write would show up as
        // "old" instead of an empty string.
        Chaine left("old"), right("old");
        EXPECT_EQ(Chaine(c.text).Split('=', left, right), c.found);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
    // The string may be one of its own outputs.
    Chaine s("a:b"), right;
    // Here the left output is also the source. If "a" were stored before the right part had been
    // taken from "a:b", the "b" would be lost.
    EXPECT_TRUE(s.Split(':', s, right));
    EXPECT_EQ(s, "a");
    EXPECT_EQ(right, "b");
}

TEST(ChaineTest, Trim)
{
    struct Case {
        const char* text;
        const char* both;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"  \t x y \r\n", "x y", "x y \r\n", "  \t x y"},
        {"plain", "plain", "plain", "plain"},
        {" \t\r\n ", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Chaine(c.text).Trim(), c.both);
        EXPECT_EQ(Chaine(c.text).TrimLeft(), c.left);
        EXPECT_EQ(Chaine(c.text).TrimRight(), c.right);
    }
    // With an argument, the characters to strip are those given instead of the blanks, tabs and
    // line ends stripped by default.
    EXPECT_EQ(Chaine("\"quoted\"").Trim("\""), "quoted");
    // Trimming a copy leaves the original alone.
    const Chaine original("  x  ");
    // The copy shares its buffer with the original, so trimming in place without unsharing first
    // would shorten both.
    Chaine copy(original);
    copy.Trim();
    EXPECT_EQ(original, "  x  ");
}

TEST(ChaineTest, Replace)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* expected;
    };
    // Matches do not overlap and replaced text is not searched again. In "aaa" the match at 0 uses
    // two characters and the search goes on at 2, leaving "ba" with a count of 1. The last case
    // has a replacement that contains the search text and still counts 1. An empty search text
    // matches nothing, where it could otherwise match at each position without end.
    const Case cases[] = {
        {"a\r\nb\r\nc", "\r\n", " ", 2, "a b c"},
        {"aaa", "aa", "b", 1, "ba"},
        {"xyz", "y", "longer text", 1, "xlonger textz"},
        {"abcabc", "abc", "", 2, ""},
        {"none here", "zz", "y", 0, "none here"},
        {"abc", "", "x", 0, "abc"},
        {"", "a", "b", 0, ""},
        {"a.b.c", "a.b.c", "a.b.c.a.b.c", 1, "a.b.c.a.b.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Chaine s(c.text);
        // Taken before the change so that the buffer is shared when Replace starts, which covers
        // results that are shorter, longer and unchanged.
        const Chaine before(s);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(before, c.text);  // a copy taken before is unchanged
    }
    Chaine s("a-b-c");
    const Chaine shared(s);
    EXPECT_EQ(s.Replace('-', '+'), 2);
    EXPECT_EQ(s, "a+b+c");
    EXPECT_EQ(shared, "a-b-c");
    EXPECT_EQ(s.Replace('?', '!'), 0);
    EXPECT_EQ(s.Remove('+'), 2);
    EXPECT_EQ(s, "abc");
}

TEST(ChaineTest, FormatNeverOverflowsWhateverTheCallerText)
{
    const std::string big(100'000, 'x');
    const std::string piece(5'000, 'p');
    struct Case {
        Chaine result;
        std::string expected;
    };
    // The results are formatted while this array is built, before the loop. "%0300d" gives 299
    // zeros and a 7, so a width alone can make long output from a short argument, and "%.3s" stops
    // after three characters.
    const Case cases[] = {
        {Chaine::Format("%s", big.c_str()), big},
        {Chaine::Format("[%s|%s] %d", piece.c_str(), piece.c_str(), 42),
         "[" + piece + "|" + piece + "] 42"},
        {Chaine::Format("%0300d", 7), std::string(299, '0') + "7"},
        {Chaine::Format("%-10s|", "ab"), "ab        |"},
        {Chaine::Format("%.3s", "abcdef"), "abc"},
        {Chaine::Format("%c%c", 'o', 'k'), "ok"},
        {Chaine::Format("%s", ""), ""},
        {Chaine::Format("no args"), "no args"},
    };
    for (const Case& c : cases) {
        // Cuts the trace to 40 characters, as some expected texts run to 100,000.
        SCOPED_TRACE(c.expected.substr(0, 40));
        EXPECT_EQ(c.result.GetLength(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(c.result.view(), c.expected);
    }
    Chaine s("head:");
    s.AppendFormat("%s", big.c_str());
    EXPECT_EQ(s.GetLength(), 5 + 100'000);
    // The argument points into the buffer that is about to grow, so the output has to be complete
    // before that buffer is changed or released. The length doubles from 100,005 to 200,010.
    s.AppendFormat("%s", s.c_str());  // formatting the string into itself
    EXPECT_EQ(s.GetLength(), 2 * (5 + 100'000));
}

TEST(ChaineTest, StringIdsLoadFromTheTable)
{
    // The language is kept here and restored further down. EXPECT checks carry on after a failure
    // and so still reach the restore, while an ASSERT would return before it and leave later tests
    // in another language.
    const LanguageId saved = GetInterfaceLanguage();
    SetInterfaceLanguage(kLangFrench);
    // The expected text is converted from UTF-8 because Chaine holds bytes of the native code
    // page, where an accented letter can have another byte value.
    EXPECT_EQ(Chaine(StringId(msg::kCancelled)),
              platform::Utf8ToNative("Opération abandonnée par l'utilisateur !"));
    EXPECT_EQ(Chaine::FormatId(msg::kHttpStatusError, 404),
              platform::Utf8ToNative("Le serveur HTTP a renvoyé une erreur 404 !"));
    const std::string longName(20'000, 'f');
    // Works from the message's own length, so its wording can change freely: two characters of
    // conversion go out and 20,000 characters of name come in.
    EXPECT_EQ(Chaine::FormatId(msg::kFileError, longName.c_str()).GetLength(),
              Chaine(StringId(msg::kFileError)).GetLength() - 2 + 20'000);
    SetInterfaceLanguage(kLangSwissGerman);
    EXPECT_EQ(Chaine(StringId(msg::kCancelled)), "Vorgang vom Benutzer abgebrochen!");
    // Comparing with a string id compares with its text, never reads the id as an address.
    EXPECT_TRUE(Chaine("Vorgang vom Benutzer abgebrochen!") == StringId(msg::kCancelled));
    EXPECT_FALSE(Chaine("x") == StringId(msg::kCancelled));
    // An unknown id stands for the empty text, so it equals an empty string.
    EXPECT_TRUE(Chaine() == StringId(28129));
    SetInterfaceLanguage(saved);

    // Unknown ids, the null pointer and the largest id give the empty text.
    for (const unsigned id : {1u, 28129u, 28162u, 65535u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Chaine(StringId(id)).IsEmpty());
        EXPECT_TRUE(Chaine::FormatId(id, 1).IsEmpty());
    }
    EXPECT_TRUE(Chaine(static_cast<const char*>(nullptr)).IsEmpty());
    // An id travels as a pointer value: 0xFFFF still counts as an id, and 0x10000 is the first
    // value taken for an address.
    EXPECT_TRUE(IsStringId(StringId(0xFFFF)));
    EXPECT_FALSE(IsStringId(reinterpret_cast<const char*>(std::uintptr_t{0x10000})));
    EXPECT_FALSE(IsStringId("text"));
}

TEST(ChaineTest, CopiesShareUntilModified)
{
    const Chaine original("shared text");
    Chaine copy(original);
    EXPECT_TRUE(original.IsShared());
    // Equal addresses prove that the copy took no buffer of its own; equal text alone would not
    // show it.
    EXPECT_EQ(copy.c_str(), original.c_str());
    copy.SetAt(0, 'S');
    // The first write moved the copy to its own buffer, leaving the original as sole holder of the
    // old one.
    EXPECT_FALSE(original.IsShared());
    EXPECT_EQ(original, "shared text");
    EXPECT_EQ(copy, "Shared text");

    // Every modifier unshares before writing.
    using Modifier = void (*)(Chaine&);
    // Lambdas without captures convert to plain function pointers, so a new modifier needs just
    // one more entry. It must change "shared text" visibly, because the loop also expects the
    // result to differ.
    const Modifier modifiers[] = {
        [](Chaine& s) { s += "!"; },
        [](Chaine& s) { s.Insert(0, "x"); },
        [](Chaine& s) { s.Delete(0, 2); },
        [](Chaine& s) { s.Truncate(3); },
        [](Chaine& s) { s.MakeUpper(); },
        [](Chaine& s) { s.Replace('t', 'T'); },
        [](Chaine& s) {
            // The raw pointer is written directly, so GetBuffer itself has to unshare; nothing
            // later could keep this '#' out of the original.
            s.GetBuffer(100)[0] = '#';
            s.ReleaseBuffer(5);
        },
        [](Chaine& s) { s.Empty(); },
    };
    for (std::size_t i = 0; i < std::size(modifiers); ++i) {
        SCOPED_TRACE(i);
        Chaine s(original);
        modifiers[i](s);
        EXPECT_EQ(original, "shared text");
        EXPECT_NE(s, original);
    }
    // Appending a string's own text to itself.
    Chaine self("ab");
    // The view points into the string being changed. Append turns "ab" into "abab", then inserting
    // "abab" after the first 'a' gives "a" + "abab" + "bab".
    self.Append(self.view());
    self.Insert(1, self.view());
    EXPECT_EQ(self, "aababbab");
}

TEST(ChaineTest, SharedCopiesModifiedOnSeveralThreadsStayCorrect)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    const Chaine base(std::string(256, '.'));
    // The exchange slot: each round a thread leaves a copy of its text and takes the one left
    // before, so buffers are shared between threads and then modified on both sides.
    std::mutex slotLock;
    Chaine slot = base;
    // One counter per thread, written by that thread alone and read after the joins, so the
    // counters need no lock.
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&, t] {
            const char mark = static_cast<char>('A' + t);
            Chaine mine = base;
            int& bad = faults[static_cast<std::size_t>(t)];
            for (int i = 0; i < kRounds; ++i) {
                // In later rounds the slot can still share this buffer from the round before, so
                // the write has to unshare it first. Round 256 wraps back to index 0.
                mine.SetAt(i % 256, mark);
                Chaine taken;
                {
                    std::lock_guard<std::mutex> guard(slotLock);
                    // Taking comes before leaving; the other way round a thread would get back its
                    // own copy. The lock protects the slot object alone, and the changes below run
                    // outside it, relying on the sharing being counted correctly between threads.
                    taken = slot;
                    slot = mine;
                }
                // `taken` is shared with the thread that left it, and maybe with `slot`.
                const Chaine snapshot = taken;
                taken += mark;
                taken.Replace('.', '_');
                if (taken.GetLength() != 257 || taken[256] != mark) ++bad;
                // Only `mine` goes into the slot, and it holds dots and marks, so a '_' in the
                // snapshot would mean that a Replace wrote into a shared buffer.
                if (snapshot.GetLength() != 256 || snapshot.Find('_') >= 0) ++bad;
                if (mine[i % 256] != mark || mine.GetLength() != 256) ++bad;
                Chaine local = mine;
                local.Truncate(10);
                if (mine.GetLength() != 256) ++bad;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<std::size_t>(t)], 0) << t;
    EXPECT_EQ(base, std::string(256, '.'));
    // Whichever thread came last, the slot holds a 256-character text; the 257-character ones stay
    // local to their threads.
    EXPECT_EQ(slot.GetLength(), 256);
}

}  // namespace
}  // namespace norvik
