// The memory-tag tracker: counts per tag, the console dump, the tag limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "tests/support/TempDir.h"

namespace {

// Checks the tracker through its return values, its entry table and the lines it leaves in the
// console. Settings, console and tracker are process-wide, so they are reset around each test, and
// under the default settings nothing is recorded until a test sets SystemDebug. The usual path is
// Add or Remove on a tag, then the DropDebug command, whose output a helper cuts out of the scroll
// buffer for comparison.
class MemTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Settings = GlobalSettings{};
        // Has to follow the line above, which replaces the whole settings object and would
        // overwrite this value.
        g_Settings.consolelog = 0;
        g_ConsoleHooks = ConsoleHooks{};
        Console::Reset();
        MemTracker::Reset();
    }
    void TearDown() override {
        // Settings go first, so SystemDebug is off again before the console and the tracker are
        // reset.
        g_Settings = GlobalSettings{};
        Console::Reset();
        MemTracker::Reset();
    }
    // The console lines printed by `DropDebug`.
    static std::vector<std::string> DropDebug() {
        // The scroll buffer may hold older output, so a marker is printed first and the search
        // runs from the newest line back to it. If the marker had scrolled out, i would end at -1
        // and the whole buffer would be returned.
        Console::Print("--mark--");
        Console::Set("DropDebug", "", 0);
        int i = Console::kScrollLines - 1;
        while (i >= 0 && std::strcmp(Console::Line(i), "--mark--") != 0) --i;
        std::vector<std::string> out;
        for (++i; i < Console::kScrollLines; ++i) out.emplace_back(Console::Line(i));
        return out;
    }
    static std::string Newest() { return Console::Line(Console::kScrollLines - 1); }

    testsupport::TempDataDir dir{"memtracker"};
};

TEST_F(MemTrackerTest, SwitchedOffItRecordsAndListsNothing) {
    EXPECT_EQ(MemTracker::Add("EMesh"), 0);
    EXPECT_EQ(MemTracker::Remove("ELight"), 0);
    EXPECT_EQ(DropDebug(), std::vector<std::string>{"............"});
    // Switching on afterwards shows that the Add above left no entry behind.
    g_Settings.SystemDebug = 1;
    EXPECT_EQ(MemTracker::EntryCount(), 0);
}

TEST_F(MemTrackerTest, CountsPerTagWithoutRegardToCase) {
    Console::FreeVars();  // the console's own nodes stay out of this count
    g_Settings.SystemDebug = 1;
    EXPECT_EQ(MemTracker::Add("EMesh"), 1);
    EXPECT_EQ(MemTracker::Add("ELight"), 1);
    EXPECT_EQ(MemTracker::Add("emesh"), 2);
    EXPECT_EQ(MemTracker::Remove("EMESH"), 1);
    // Entries are listed in table order under the spelling first recorded, so "emesh" and "EMESH"
    // both count under EMesh: 1, 2, then 1 again.
    EXPECT_EQ(DropDebug(), (std::vector<std::string>{"............", "*** Current memory allocations:",
                                                    "EMesh: 1", "ELight: 1"}));
    EXPECT_EQ(MemTracker::Remove("EMesh"), 0);
    EXPECT_EQ(DropDebug(), (std::vector<std::string>{"............", "*** Current memory allocations:",
                                                    "ELight: 1"}));
    // The freed entry is the first one taken again.
    EXPECT_EQ(MemTracker::Add("strmesh"), 1);
    const char* tag = nullptr;
    int count = 0;
    // Index 0 was EMesh's place; ELight stays at index 1, as entries do not move up when one is
    // freed.
    ASSERT_TRUE(MemTracker::Entry(0, tag, count));
    EXPECT_STREQ(tag, "strmesh");
}

TEST_F(MemTrackerTest, RecordsMadeBeforeTheSwitchReportTheirRemoval) {
    Console::SetVar("a", 1.0f, 0);
    Console::SetVar("b", 1.0f, 0);
    g_Settings.SystemDebug = 1;
    Console::Print("--mark--");
    Console::FreeVars();  // quit, a, b and the list itself
    std::vector<std::string> lines;
    // Three variables and the list make four removals, so the newest four lines hold the whole
    // report, oldest first.
    for (int i = Console::kScrollLines - 4; i < Console::kScrollLines; ++i) lines.emplace_back(Console::Line(i));
    EXPECT_EQ(lines, (std::vector<std::string>{"Remove zmienna konsoli nie ma odpowiednika!",
                                               "Remove zmienna konsoli nie ma odpowiednika!",
                                               "Remove zmienna konsoli nie ma odpowiednika!",
                                               "Remove m_pZmienne nie ma odpowiednika!"}));

    // Variables made while it is on are listed and leave no entry when freed.
    Console::SetVar("c", 1.0f, 0);
    Console::SetVar("d", 1.0f, 0);
    // FreeVars dropped the list as well, so "c" makes a new one. Its entry comes before that of
    // the variables, which share one tag and so show a count of 2.
    EXPECT_EQ(DropDebug(), (std::vector<std::string>{"............", "*** Current memory allocations:",
                                                    "m_pZmienne: 1", "zmienna konsoli: 2"}));
    Console::FreeVars();
    EXPECT_EQ(MemTracker::EntryCount(), 0);
}

TEST_F(MemTrackerTest, AFullTableDropsNewTags) {
    g_Settings.SystemDebug = 1;
    // 32000 tags fit; the 32001st is dropped.
    for (int i = 0; i < 32000; ++i) {
        ASSERT_EQ(MemTracker::Add(("tag" + std::to_string(i)).c_str()), 1);
    }
    EXPECT_EQ(MemTracker::Add("one more"), 0);
    EXPECT_EQ(MemTracker::Add("TAG31999"), 2);  // known tags still count
    const char* last = nullptr;
    int lastCount = 0;
    ASSERT_TRUE(MemTracker::Entry(31999, last, lastCount));
    EXPECT_STREQ(last, "tag31999");
    EXPECT_FALSE(MemTracker::Entry(32000, last, lastCount));
    // Zero is also what Remove returns when a count falls from 1 to 0, as with tag100 below, so
    // the console line is what tells an unknown tag apart.
    EXPECT_EQ(MemTracker::Remove("one more"), 0);
    EXPECT_EQ(Newest(), "Remove one more nie ma odpowiednika!");
    // Once an entry is free the next new tag takes it.
    EXPECT_EQ(MemTracker::Remove("tag100"), 0);
    EXPECT_EQ(MemTracker::Add("one more"), 1);
    const char* tag = nullptr;
    int count = 0;
    ASSERT_TRUE(MemTracker::Entry(100, tag, count));
    EXPECT_STREQ(tag, "one more");
}

TEST_F(MemTrackerTest, OverlongTagsAreHandledAsTheirFirst31Characters) {
    g_Settings.SystemDebug = 1;
    // Cut to 31 characters, the 40-character tag and its 31-character prefix are one entry, which
    // counts 1, 2 and back to 1.
    std::string tag(40, 'T');
    EXPECT_EQ(MemTracker::Add(tag.c_str()), 1);
    EXPECT_EQ(MemTracker::Add(tag.substr(0, 31).c_str()), 2);
    EXPECT_EQ(MemTracker::Remove(tag.c_str()), 1);
}

TEST_F(MemTrackerTest, TheCounterLineShowsBothPairs) {
    // The fixture does not reset these four counters, so they are saved here and put back before
    // the check.
    const int saved[4] = {g_iLiveDirectA, g_iLiveIndirectA, g_iLiveDirectB, g_iLiveIndirectB};
    g_iLiveDirectA = 12;
    g_iLiveIndirectA = 3;
    g_iLiveDirectB = -1;
    g_iLiveIndirectB = 40;
    char text[MemTracker::kCounterTextSize];
    MemTracker::FormatCounters(text, sizeof(text));
    g_iLiveDirectA = saved[0];
    g_iLiveIndirectA = saved[1];
    g_iLiveDirectB = saved[2];
    g_iLiveIndirectB = saved[3];
    EXPECT_STREQ(text, "Engine: direct:12, indirect:3. Models: direct:-1, indirect:40");
}

}  // namespace
