// The foundation's containers (PTableau and its sorted sets, the key/value containers), sBlob
// and the application information values.
#include <norvikinet/foundation/AppInfo.h>
#include <norvikinet/foundation/Associative.h>
#include <norvikinet/foundation/PTableau.h>
#include <norvikinet/foundation/sBlob.h>

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvik {
namespace {

// Turns containers into std::vector through Keys and Items, so that order and contents are
// compared in one check. The PTableau tests come first: random use checked against plain vectors,
// release on other threads, sharing, and index errors. The sorted sets and key/value containers
// follow, where the checks fix the order, what happens to a repeated key and whether case counts.
// The blob test checks the size and modified flag packed in one word, and the last test sets and
// reads values through static AppInfo calls.
template <class Container>
std::vector<Chaine> Keys(const Container& c)
{
    std::vector<Chaine> keys;
    for (const auto& pair : c) keys.push_back(pair.key);
    return keys;
}

// The element type is taken from operator[] with its reference and const removed, so one helper
// serves tables and sets. The const parameter selects the const iterators, which matters because
// writing through a non-const begin() unshares the table.
template <class Set>
std::vector<typename std::decay_t<decltype(std::declval<Set>()[0])>> Items(const Set& s)
{
    return {s.begin(), s.end()};
}

TEST(ContainersTest, PTableauStorageGivenBackIsUsedAgainWholeAndEmpty)
{
    // Tables come and go in every order and size (within and beyond the storages a thread
    // keeps), nested ones let go of many at once, copies unshared: each holds exactly what
    // was put in it, whatever storage it was given.
    std::mt19937 rng(7);
    // The two vectors run in parallel: expected[i] holds the texts that live[i] must contain. Each
    // branch below has to change both in the same way, or the check at the end of the step
    // compares the wrong pairs.
    std::vector<PTableau<Chaine>> live;
    std::vector<std::vector<std::string>> expected;
    for (int step = 0; step < 3000; ++step) {
        // 0 drops a table, 1 copies and extends one, and 2 or 3 build a new one. With nothing
        // alive, the first two choices build as well.
        const unsigned what = rng() % 4;
        if (what == 0 && !live.empty()) {
            const std::size_t i = rng() % live.size();
            live.erase(live.begin() + static_cast<long>(i));
            expected.erase(expected.begin() + static_cast<long>(i));
        } else if (what == 1 && !live.empty()) {
            const std::size_t i = rng() % live.size();
            PTableau<Chaine> copy = live[i];
            copy.Add(Chaine("copied"));  // unshares
            // The vector gets a copy sharing the storage of `copy`, which then goes out of scope
            // and leaves the vector's table as the holder.
            live.push_back(copy);
            expected.push_back(expected[i]);
            expected.back().push_back("copied");
        } else {
            PTableau<Chaine> t;
            std::vector<std::string> e;
            // Seven times in eight the table gets 0 to 3 entries, otherwise 0 to 39, so small
            // storages come round often and large ones now and then. Zero entries is a case too.
            const unsigned n = rng() % (rng() % 8 ? 4 : 40);
            for (unsigned k = 0; k < n; ++k) {
                // Step and position make each text unique, such as "12/3", so an entry left over
                // from an earlier use of the storage cannot pass for a right one.
                const std::string text = std::to_string(step) + "/" + std::to_string(k);
                t.Add(Chaine(text));
                e.push_back(text);
            }
            live.push_back(t);
            expected.push_back(e);
        }
        // Clearing more than 60 tables at once gives back many storages together, unlike the
        // single erase above.
        if (live.size() > 60) {
            live.clear();
            expected.clear();
        }
        // Each live table is checked after each step, since reused storage could damage a table
        // that the step did not touch. The size is asserted first so that the inner loop stays
        // within the table.
        for (std::size_t i = 0; i < live.size(); ++i) {
            ASSERT_EQ(static_cast<std::size_t>(live[i].GetSize()), expected[i].size()) << step;
            for (std::size_t k = 0; k < expected[i].size(); ++k)
                ASSERT_EQ(live[i][static_cast<int>(k)].ToStdString(), expected[i][k]) << step;
        }
    }
    // Tables of tables: letting go of the outer one gives back all the inner ones at once.
    for (int round = 0; round < 3; ++round) {
        PTableau<PTableau<Chaine>> outer;
        for (int i = 0; i < 40; ++i) outer.Add(PTableau<Chaine>{Chaine(std::to_string(i))});
        PTableau<PTableau<Chaine>> copy = outer;
        // Adding unshares the outer storage, so its 40 inner tables are then held from both
        // `outer` and `copy`. They can be released only when the second of the two goes.
        copy.Add(PTableau<Chaine>{});
        EXPECT_EQ(outer.GetSize(), 40);
        EXPECT_EQ(outer[39][0], "39");
    }
}

TEST(ContainersTest, PTableauLetGoOfOnAnotherThreadOrAtThreadExit)
{
    // A table made on one thread and let go of on another; and a table of a thread's own
    // let go of while the thread ends, after the storages it kept are gone.
    PTableau<Chaine> made;
    made.Add(Chaine("a"));
    // The table is moved into the thread's function, so its storage is released there and not
    // where it was made. The lambda is mutable because captured values are const otherwise.
    std::thread([moved = std::move(made)]() mutable {
        moved.RemoveAll();
        PTableau<Chaine> again;
        again.Add(Chaine("b"));
        EXPECT_EQ(again[0], "b");
    }).join();
    std::thread([] {
        // Thread-local objects are destroyed in reverse order of construction. One made earlier
        // therefore outlives those made later, and its own release must still work once they are
        // gone.
        thread_local PTableau<Chaine> early{Chaine("x")};  // made before the kept storages
        // An ordinary local, so it is gone when the lambda returns, before the thread's
        // thread_local objects are destroyed.
        PTableau<Chaine> t;
        t.Add(Chaine("y"));
        t.RemoveAll();  // its storage is kept, then deleted when the thread ends
        early.Add(Chaine("z"));
        EXPECT_EQ(early.GetSize(), 2);
    }).join();
}

TEST(ContainersTest, PTableauSharesUntilModified)
{
    PTableau<Chaine> a{"one", "two", "three"};
    const PTableau<Chaine> b = a;
    EXPECT_TRUE(a.IsShared());
    // The same address on both sides shows one common storage, which the equality check below
    // could not tell from two equal ones.
    EXPECT_EQ(&a.Items(), &b.Items());
    EXPECT_EQ(a, b);

    // Each modification unshares first and leaves the other copy as it was.
    using Modifier = void (*)(PTableau<Chaine>&);
    // InsertAt takes 3, the size, as a place at the end. Append(t) reads the table it is growing,
    // and the last entry writes through an iterator, so begin() has to unshare before handing it
    // out.
    const Modifier modifiers[] = {
        [](PTableau<Chaine>& t) { t.SetAt(0, "uno"); },
        [](PTableau<Chaine>& t) { t.Add("four"); },
        [](PTableau<Chaine>& t) { t.InsertAt(3, "end"); },
        [](PTableau<Chaine>& t) { t.RemoveAt(1); },
        [](PTableau<Chaine>& t) { t.SetSize(1); },
        [](PTableau<Chaine>& t) { t.RemoveAll(); },
        [](PTableau<Chaine>& t) { t.Append(t); },
        [](PTableau<Chaine>& t) { *t.begin() = "first"; },
    };
    for (std::size_t i = 0; i < std::size(modifiers); ++i) {
        SCOPED_TRACE(i);
        PTableau<Chaine> copy = b;
        modifiers[i](copy);
        EXPECT_NE(copy, b);
        // The modified copy must own its storage alone, while `a` and `b` go on sharing theirs.
        EXPECT_FALSE(copy.IsShared());
        EXPECT_EQ(Items(b), (std::vector<Chaine>{"one", "two", "three"}));
    }
    // The source is the table itself, so three items must be appended and not a number that grows
    // along the way. The result is one, two, three, one, two, three, which puts the second "two"
    // at 4.
    a.Append(a);
    EXPECT_EQ(a.GetSize(), 6);
    EXPECT_EQ(a[5], "three");
    EXPECT_EQ(a.Find("two"), 1);
    EXPECT_EQ(a.Find("two", 2), 4);
    EXPECT_EQ(a.Find("none"), -1);
    EXPECT_EQ(a.Last(), "three");
}

TEST(ContainersTest, PTableauCopiesModifiedOnSeveralThreadsStayCorrect)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    // Threads swap copies through a slot and modify them while the giver still holds the
    // same storage: each copy must keep its own contents (and the sanitizers see no race).
    std::mutex slotLock;
    // Each table that passes through the slot holds four equal numbers, so a mix of values reveals
    // a write into storage that was still shared.
    PTableau<int> slot{0, 0, 0, 0};
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PTableau<int> mine{t, t, t, t};
            int& bad = faults[static_cast<std::size_t>(t)];
            for (int i = 0; i < kRounds; ++i) {
                // Writes the value already there: the contents stay the same, but the call still
                // has to go through unsharing.
                mine.SetAt(i % 4, t);
                PTableau<int> taken;
                {
                    std::lock_guard<std::mutex> guard(slotLock);
                    // The old table is taken before the new one is left, so a round works on what
                    // was there before it. The lock covers just this exchange.
                    taken = slot;
                    slot = mine;
                }
                const PTableau<int> snapshot = taken;
                // Reads through const access, since non-const access may unshare and so end the
                // sharing with `snapshot` that the writes below are meant to meet.
                int first = std::as_const(taken)[0];
                for (const int v : std::as_const(taken))
                    if (v != first) ++bad;
                // The table becomes five long and starts with -2. The snapshot must still have
                // four items and its old first value.
                taken.Add(-1);
                taken.SetAt(0, -2);
                if (snapshot.GetSize() != 4 || std::as_const(snapshot)[0] != first) ++bad;
                if (mine.GetSize() != 4 || std::as_const(mine)[i % 4] != t) ++bad;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<std::size_t>(t)], 0) << t;
    // Tables extended with -1 are never put in the slot, so its size stays four whichever thread
    // was last.
    EXPECT_EQ(slot.GetSize(), 4);
}

TEST(ContainersTest, PTableauIndexesOutsideThrow)
{
    PTableau<int> t{1, 2, 3};
    // Index 3 equals the size and is the first one past the end, -1 lies just before the start,
    // and 100 is far outside.
    for (const int i : {-1, 3, 100}) {
        SCOPED_TRACE(i);
        EXPECT_THROW(static_cast<void>(std::as_const(t)[i]), std::out_of_range);
        EXPECT_THROW(t.SetAt(i, 0), std::out_of_range);
    }
    // Inserting accepts one position more than reading does: 3 would append, so 4 is the first to
    // throw.
    EXPECT_THROW(t.InsertAt(4, 0), std::out_of_range);
    EXPECT_THROW(t.InsertAt(-1, 0), std::out_of_range);
    // The start is valid, but two items from 2 would reach index 3, so the whole range has to be
    // checked.
    EXPECT_THROW(t.RemoveAt(2, 2), std::out_of_range);
    EXPECT_THROW(t.SetSize(-1), std::out_of_range);
    EXPECT_THROW(static_cast<void>(PTableau<int>().Last()), std::out_of_range);
    t.RemoveAt(0, 0);  // nothing to remove
    EXPECT_EQ(t.GetSize(), 3);
    // The calls that threw must have left the table untouched, with no partial change.
    EXPECT_EQ(Items(t), (std::vector<int>{1, 2, 3}));
}

TEST(ContainersTest, PTableauClefsKeepsOrderWithoutDuplicates)
{
    PTableauClefs<int> set;
    struct Step {
        int value;
        bool added;
    };
    // The result of Add tells whether the value was new; the second 5 and the second 1 are refused
    // and the set keeps four items.
    const Step steps[] = {{5, true}, {1, true}, {9, true}, {5, false}, {3, true}, {1, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(set.Add(s.value), s.added);
    }
    EXPECT_EQ(Items(set), (std::vector<int>{1, 3, 5, 9}));
    // Find gives the position in sorted order, not in order of adding: 5 was added first but
    // stands at 2 in 1, 3, 5, 9.
    EXPECT_EQ(set.Find(5), 2);
    EXPECT_EQ(set.Find(4), -1);
    EXPECT_TRUE(set.Remove(3));
    EXPECT_FALSE(set.Remove(3));
    EXPECT_EQ(Items(set), (std::vector<int>{1, 5, 9}));
    // The list is sorted and freed of duplicates on construction, giving 2, 7, 9. Merged into 1,
    // 5, 9, it adds 2 and 7 while 9 stays single.
    PTableauClefs<int> other{9, 2, 2, 7};
    set.Add(other);
    EXPECT_EQ(Items(set), (std::vector<int>{1, 2, 5, 7, 9}));
    EXPECT_EQ(Items(other), (std::vector<int>{2, 7, 9}));
}

TEST(ContainersTest, PTableauClefsNoCaseForMethods)
{
    PTableauClefsNoCase methods;
    struct Step {
        const char* value;
        bool added;
    };
    const Step steps[] = {{"POST", true},  {"get", true},       {"GET", false},      {"Head", true},
                          {"post", false}, {"\xe9t\xe9", true}, {"\xc9T\xc9", false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(methods.Add(s.value), s.added);
    }
    // Sorted without case; the first spelling stays.
    EXPECT_EQ(Items(methods), (std::vector<Chaine>{"get", "Head", "POST", "\xe9t\xe9"}));
    EXPECT_TRUE(methods.Contains("Get"));
    EXPECT_TRUE(methods.Contains("\xc9t\xe9"));
    EXPECT_FALSE(methods.Contains("PUT"));
    // Equality ignores case as well, and the order in which the keys are given makes no difference
    // because both sets are sorted.
    EXPECT_EQ(methods, (PTableauClefsNoCase{"HEAD", "GET", "post", "\xc9T\xc9"}));
}

TEST(ContainersTest, FSortedMapAndTheNoCaseDictionary)
{
    FSortedMap<Chaine, int> map;
    map.SetAt("b", 2);
    map.SetAt("a", 1);
    map["c"] = 3;
    map.SetAt("B", 20);  // another key: case counts here
    map.SetAt("a", 10);  // replaces
    // Keys sort by byte value, so 'B' (0x42) comes before 'a' (0x61).
    EXPECT_EQ(Keys(map), (std::vector<Chaine>{"B", "a", "b", "c"}));
    EXPECT_EQ(map.GetValueAt(map.Find("a")), 10);
    int v = 0;
    EXPECT_FALSE(map.Lookup("A", v));
    EXPECT_EQ(map.Get("zz"), nullptr);
    // Unlike Get and Lookup, operator[] adds a missing key, which takes the size from four to
    // five.
    EXPECT_EQ(map["new"], 0);  // inserted default-constructed
    EXPECT_EQ(map.GetSize(), 5);
    EXPECT_TRUE(map.RemoveKey("new"));
    EXPECT_FALSE(map.RemoveKey("new"));

    FDictionnaryNoCase<int> dict;
    dict.SetAt("Content-Type", 1);
    // The value is replaced but the first spelling stays, so the key is still listed as
    // "Content-Type".
    dict.SetAt("content-type", 2);  // the same key
    dict.SetAt("ACCEPT", 3);
    dict.SetAt("b", 4);
    dict.SetAt("\xe9t\xe9", 5);
    dict.SetAt("\xc9T\xc9", 6);
    EXPECT_EQ(Keys(dict), (std::vector<Chaine>{"ACCEPT", "b", "Content-Type", "\xe9t\xe9"}));
    // Get returns null for a missing key, so the pointer is asserted before it is read.
    ASSERT_NE(dict.Get("CONTENT-TYPE"), nullptr);
    EXPECT_EQ(*dict.Get("CONTENT-TYPE"), 2);
    EXPECT_EQ(*dict.Get("\xe9T\xe9"), 6);
    EXPECT_TRUE(dict.Lookup("accept", v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(dict.RemoveKey("Accept"));
    EXPECT_FALSE(dict.Contains("accept"));

    // Copies share and part on the first change.
    const FDictionnaryNoCase<int> copy = dict;
    dict.SetAt("b", 40);
    EXPECT_EQ(*copy.Get("b"), 4);
    EXPECT_FALSE(copy == dict);
}

TEST(ContainersTest, FNamedArrayKeepsInsertionOrderWithExactKeys)
{
    FNamedArray<Chaine> named;
    named.SetAt("zeta", "1");
    named.SetAt("Alpha", "2");
    named.SetAt("alpha", "3");  // a different key
    // The value changes but the key keeps its place at index 0, as the order is that of first
    // insertion.
    named.SetAt("zeta", "4");   // replaced in place
    named["mid"] = "5";
    EXPECT_EQ(Keys(named), (std::vector<Chaine>{"zeta", "Alpha", "alpha", "mid"}));
    EXPECT_EQ(named.GetValueAt(0), "4");
    EXPECT_EQ(named.Find("ALPHA"), -1);
    EXPECT_TRUE(named.RemoveKey("Alpha"));
    EXPECT_EQ(Keys(named), (std::vector<Chaine>{"zeta", "alpha", "mid"}));
}

TEST(ContainersTest, EAssociativeKeepsDuplicatePairsInOrder)
{
    EAssociative<EPair<Chaine, int>> pairs;
    pairs.Add("x", 1);
    pairs.Add("y", 2);
    // Add appends even when the key exists. Find and Lookup then stop at the first pair, so "x"
    // gives 1 and not 3.
    pairs.Add("x", 3);
    EXPECT_EQ(pairs.GetSize(), 3);
    EXPECT_EQ(pairs.Find("x"), 0);
    int v = 0;
    EXPECT_TRUE(pairs.Lookup("x", v));
    EXPECT_EQ(v, 1);
    // Overwrites only the first "x"; the later pair keeps its 3, which is why both are checked by
    // index below.
    pairs.SetAt("x", 10);  // the first pair with the key
    pairs.SetAt("z", 4);   // appended
    EXPECT_EQ(Keys(pairs), (std::vector<Chaine>{"x", "y", "x", "z"}));
    EXPECT_EQ(pairs[0].value, 10);
    EXPECT_EQ(pairs[2].value, 3);
    EXPECT_FALSE(pairs.Lookup("X", v));
}

TEST(ContainersTest, BlobSizeWordAndModifiedBit)
{
    for (const std::uint32_t size : {0u, 1u, 255u, 256u, 70'000u, sBlob::kMaxSize}) {
        SCOPED_TRACE(size);
        sBlob blob(size);
        EXPECT_EQ(blob.Size(), size);
        EXPECT_TRUE(blob.IsModified());
        // The size sits above the low eight bits and the modified flag is 0x80 beneath it. A size
        // of 256 gives 0x10000 | 0x80 = 0x10080, and clearing the flag leaves 0x10000.
        EXPECT_EQ(blob.Word(), (size << 8) | 0x80u);
        blob.SetModified(false);
        EXPECT_EQ(blob.Word(), size << 8);
    }
    EXPECT_THROW(sBlob(sBlob::kMaxSize + 1), std::length_error);

    const char bytes[] = "abcdef";
    // The length is 6 although the array has 7 bytes, so the closing NUL stays out. That is why
    // the contents are read back with an explicit size.
    sBlob blob(bytes, 6);
    EXPECT_FALSE(blob.IsModified());  // built from data: nothing changed yet
    EXPECT_EQ(blob.Word(), 6u << 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.Data()), blob.Size()), "abcdef");
    blob.Append("gh", 2);
    EXPECT_TRUE(blob.IsModified());
    EXPECT_EQ(blob.Size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.Data()), blob.Size()), "abcdefgh");
    // Cleared again so that the check below proves Resize sets the flag itself. The word is then
    // 0x300 | 0x80 = 0x380.
    blob.SetModified(false);
    blob.Resize(3);
    EXPECT_TRUE(blob.IsModified());
    EXPECT_EQ(blob.Word(), (3u << 8) | 0x80u);
    sBlob full(sBlob::kMaxSize);
    // One byte over the limit throws, and the size must not have moved when it does.
    EXPECT_THROW(full.Append("x", 1), std::length_error);
    EXPECT_EQ(full.Size(), sBlob::kMaxSize);
}

TEST(ContainersTest, ApplicationInformation)
{
    AppInfo::SetShortName("Demo");
    AppInfo::SetName("Demo Application");
    AppInfo::SetSocietyID("Norvik");
    EXPECT_EQ(AppInfo::Get("App.ShortName"), "Demo");
    EXPECT_EQ(AppInfo::Get("App.Name"), "Demo Application");
    EXPECT_EQ(AppInfo::Get("App.SocietyID"), "Norvik");
    // An unknown name gives the empty text rather than an error.
    EXPECT_EQ(AppInfo::Get("App.Unknown"), "");

    struct Case {
        std::uint64_t version;
        const char* text;
    };
    // The version packs four 16-bit parts, highest first: 0x000A'0000'0000'00FF reads as 10, 0, 0
    // and 255. The last case fills every part to 65535, so a part cut short or read as signed
    // would show.
    const Case cases[] = {
        {0, "0.0.0.0"},
        {0x0001'0002'0003'0004ull, "1.2.3.4"},
        {0x000A'0000'0000'00FFull, "10.0.0.255"},
        {0xFFFF'FFFF'FFFF'FFFFull, "65535.65535.65535.65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AppInfo::SetVersion(c.version);
        EXPECT_EQ(GetThisAppVersionValue(0), c.version);
        EXPECT_EQ(AppInfo::VersionText(), c.text);
    }
    // Sets the version to 0 so that the last case's all-ones value does not stay behind for later
    // tests in the same process.
    AppInfo::SetVersion(0);
}

}  // namespace
}  // namespace norvik
