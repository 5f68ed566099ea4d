// The console: printing and wrapping, the input line, history, completion and
// the commands of an executed line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "platform/sys/VirtualKeys.h"
#include "tests/core/ConsoleFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace psys;

// Drives the console through its static interface and checks what it leaves behind: scroll-back
// lines, the input line and caret, the log file, settings and hook calls. Typed text goes in as
// virtual key codes through OnKey, so a run line takes the same path as real keystrokes, with
// Return executing it. Output is checked through the newest line, or by printing a marker and
// collecting what follows it. The console, g_Settings and g_ConsoleHooks are shared state, so
// within a test the order of steps matters: later checks build on the text, caret and history left
// by earlier ones.
class ConsoleTest : public ConsoleFixture {
protected:
    ConsoleTest() : ConsoleFixture("console") {}

    // Types text the way the keyboard sends it: letters as their upper-case codes.
    static void Type(const std::string& text) {
        // A character without a mapped key fails the test and leaves Type at once, but the caller
        // carries on: Run would still press Return on the part typed so far. Upper-case letters,
        // slashes and underscores have no mapping here.
        for (char ch : text) {
            int vk = 0;
            if (ch >= 'a' && ch <= 'z') vk = ch - 'a' + 'A';
            else if ((ch >= '0' && ch <= '9') || ch == ' ') vk = ch;
            else if (ch == '-') vk = VK_OEM_MINUS;
            else if (ch == '.') vk = VK_OEM_PERIOD;
            else if (ch == '\\') vk = VK_OEM_5;
            else FAIL() << "no key for " << ch;
            Console::OnKey(vk);
        }
    }
    static void Run(const std::string& line) {
        Type(line);
        Console::OnKey(VK_RETURN);
    }
    // The lines printed since the marker line, oldest first.
    static std::vector<std::string> LinesAfter(const char* marker) {
        // The newest line has the highest index. Searching backwards from it finds the latest
        // marker, so a test can print the same marker again. A marker that is not found gives an
        // empty result, just like a marker with nothing after it.
        int i = Console::kScrollLines - 1;
        while (i >= 0 && std::strcmp(Console::Line(i), marker) != 0) --i;
        std::vector<std::string> out;
        if (i < 0) return out;
        for (++i; i < Console::kScrollLines; ++i) out.emplace_back(Console::Line(i));
        return out;
    }
};

// --- printing ----------------------------------------------------------------------

TEST_F(ConsoleTest, PrintWrapsAt79AndKeepsAtMost1023Characters) {
    struct Case {
        size_t length;
        std::vector<size_t> lines;
    };
    // Empty text still takes up one line, while a length that is an exact multiple of 79 adds no
    // empty line behind it: 158 gives two lines. For 2000 characters, 12 x 79 + 75 = 1023 are
    // kept.
    const Case cases[] = {
        {0, {0}},
        {79, {79}},
        {80, {79, 1}},
        {158, {79, 79}},
        {200, {79, 79, 42}},
        {2000, {79, 79, 79, 79, 79, 79, 79, 79, 79, 79, 79, 79, 75}},  // cut at 1023
    };
    for (const Case& c : cases) {
        Console::Print("--mark--");
        std::string text;
        // The repeating alphabet makes a character lost or doubled at a wrap visible. Since 79 = 3
        // x 26 + 1, the second line has to start with 'b'; a text of one repeated letter would
        // hide such a shift.
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        Console::Print(text.c_str());
        std::vector<std::string> got = LinesAfter("--mark--");
        // Must stop the test on a mismatch, because the loop below indexes c.lines by the number
        // of lines received.
        ASSERT_EQ(got.size(), c.lines.size()) << "length " << c.length;
        size_t offset = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], text.substr(offset, c.lines[i])) << "length " << c.length << " line " << i;
            offset += c.lines[i];
        }
    }
    // A null text counts as an empty one: it adds an empty line, which replaces the 75-character
    // tail as the newest.
    Console::Print(nullptr);
    EXPECT_EQ(Newest(), "");
}

TEST_F(ConsoleTest, ConsoleLogGetsEachTextOnceWhileSet) {
    // Long enough to wrap into three lines on screen, yet the log must hold it as one unbroken
    // line with a single newline.
    std::string text(200, 'x');
    Console::Print(text.c_str());
    Console::Print("");  // an empty line is not logged
    EXPECT_EQ(dir.read("!console.txt"), text + "\n");

    // The switch is read at each print, so clearing it midway stops the logging and leaves the
    // text already in the file.
    g_Settings.consolelog = 0;
    Console::Print("not logged");
    EXPECT_EQ(dir.read("!console.txt"), text + "\n");
}

TEST_F(ConsoleTest, FormattedPrintsAreCutAt255Characters) {
    std::string a(200, 'a'), b(200, 'b');
    // The three parts join to 401 characters. The cut keeps the 200 a's and 55 of the b's, and
    // drops the last part entirely. The log is compared because the scroll-back would split the
    // text at 79.
    Console::Print3(a.c_str(), b.c_str(), "c");
    std::string logged = dir.read("!console.txt");
    ASSERT_EQ(logged.size(), 256u);  // 255 characters and the newline
    EXPECT_EQ(logged.substr(0, 255), (a + b).substr(0, 255));

    Console::PrintInt("n = ", -12);
    EXPECT_EQ(Newest(), "n = -12");
    Console::PrintFloatText("x = ", 1.5f, " m");
    EXPECT_EQ(Newest(), "x = 1.500000 m");
}

// --- the input line ------------------------------------------------------------------

TEST_F(ConsoleTest, TypingInsertsAtTheCaretAndEditsTheLine) {
    Type("ab-c");
    EXPECT_STREQ(Console::Input(), "ab-c");
    // The caret goes from 4 to 2, so the dot lands between 'b' and '-' and the caret moves on to
    // 3. Backspace then removes the dot before the caret, and Delete removes the '-' behind it
    // without moving the caret.
    Console::OnKey(VK_LEFT);
    Console::OnKey(VK_LEFT);
    Type(".");
    EXPECT_STREQ(Console::Input(), "ab.-c");
    EXPECT_EQ(Console::Caret(), 3);
    Console::OnKey(VK_BACK);
    EXPECT_STREQ(Console::Input(), "ab-c");
    Console::OnKey(VK_DELETE);
    EXPECT_STREQ(Console::Input(), "abc");
    Console::OnKey(VK_RIGHT);
    Console::OnKey(VK_RIGHT);  // stops at the end
    Type("\\9");
    EXPECT_STREQ(Console::Input(), "abc\\9");
    // The code of F1 is 0x70, which is also the character 'p', so key codes must not be taken for
    // characters directly.
    Console::OnKey(VK_F1);  // no text key
    Console::OnKey(VK_OEM_COMMA);
    EXPECT_STREQ(Console::Input(), "abc\\9");
    // An index equal to the number of lines is outside the scroll-back (the
    // typed line lies right behind its last line).
    EXPECT_STREQ(Console::Line(Console::kScrollLines), "");
}

TEST_F(ConsoleTest, AFullLineIgnoresTextKeysButStillEdits) {
    Type(std::string(79, 'q'));
    Type("z");
    EXPECT_EQ(std::string(Console::Input()), std::string(79, 'q'));
    // Left puts the caret at 78, Backspace takes the character before it and Delete the one after
    // it, leaving 77. The next text key is accepted again because there is room.
    Console::OnKey(VK_LEFT);
    Console::OnKey(VK_BACK);
    Console::OnKey(VK_DELETE);
    EXPECT_EQ(std::strlen(Console::Input()), 77u);
    Type("z");
    EXPECT_EQ(std::strlen(Console::Input()), 78u);
}

TEST_F(ConsoleTest, HistoryUpStopsAtTheOldestLineAndDownReturnsToAnEmptyLine) {
    for (int i = 0; i < 10; ++i) Run("line" + std::to_string(i));
    // More presses than there are entries, to show that the position stops at the oldest line, 10,
    // and does not wrap round. Position 1 is the newest line and 0 the empty input line, so one
    // Down from 10 gives entry 9, "line1".
    for (int i = 0; i < 70; ++i) Console::OnKey(VK_UP);
    EXPECT_STREQ(Console::Input(), "line0");
    EXPECT_EQ(Console::HistoryPos(), 10);
    Console::OnKey(VK_DOWN);
    EXPECT_STREQ(Console::Input(), "line1");
    for (int i = 0; i < 20; ++i) Console::OnKey(VK_DOWN);
    EXPECT_STREQ(Console::Input(), "");
    EXPECT_EQ(Console::HistoryPos(), 0);

    // Only 63 lines are kept.
    for (int i = 10; i < 80; ++i) Run("line" + std::to_string(i));
    EXPECT_STREQ(Console::HistoryEntry(1), "line79");
    // Of the 80 lines run, the last 63 remain: 79 - 63 + 1 = 17.
    EXPECT_STREQ(Console::HistoryEntry(63), "line17");
    EXPECT_STREQ(Console::HistoryEntry(0), "");
    EXPECT_STREQ(Console::HistoryEntry(64), "");  // an index equal to the count is outside
    for (int i = 0; i < 70; ++i) Console::OnKey(VK_UP);
    EXPECT_STREQ(Console::Input(), "line17");
    EXPECT_EQ(Console::HistoryPos(), 63);
}

TEST_F(ConsoleTest, CompletionListsSeveralMatchesAndCompletesOne) {
    Console::SetVar("FogFar", 1500.0f, 0);
    Console::SetVar("FogNear", 500.0f, 0);
    Console::SetVar("FogR", 12.345f, 0);
    Console::SetVar("Gamma", 1.0f, 0);

    Type("fog");
    Console::Print("--mark--");
    Console::OnKey(VK_TAB);
    // Matching ignores case, and the matches are listed in the reverse order of their creation,
    // with two decimals. Gamma does not match the prefix, and the typed text stays as it was.
    EXPECT_EQ(LinesAfter("--mark--"),
              (std::vector<std::string>{"FogR == 12.35", "FogNear == 500.00", "FogFar == 1500.00"}));
    EXPECT_STREQ(Console::Input(), "fog");

    Console::OnKey(VK_BACK);
    Console::OnKey(VK_BACK);
    Console::OnKey(VK_BACK);
    // On the emptied line Left has nowhere to go; the caret must stay at 0 for the following text
    // to be inserted correctly.
    Console::OnKey(VK_LEFT);
    Type("fogf");
    Console::OnKey(VK_TAB);
    // A single match replaces the typed text, taking the variable's own capitals, and puts the
    // caret behind its last character.
    EXPECT_STREQ(Console::Input(), "FogFar");
    EXPECT_EQ(Console::Caret(), 6);

    // Executing the completed name empties the input line, so that "xyz" starts on a fresh one.
    // The marker is printed afterwards to keep the value's output out of the check.
    Console::OnKey(VK_RETURN);
    Type("xyz");
    Console::Print("--mark--");
    Console::OnKey(VK_TAB);
    EXPECT_TRUE(LinesAfter("--mark--").empty());
    EXPECT_STREQ(Console::Input(), "xyz");
}

TEST_F(ConsoleTest, CompletingANameLongerThanTheLineCutsIt) {
    std::string name = "long" + std::string(120, 'n');
    Console::SetVar(name.c_str(), 1.0f, 1);
    Type("lon");
    Console::OnKey(VK_TAB);
    // The name has 124 characters and the line holds 79, so "long" and 75 of the n's remain, with
    // the caret at the end of the full line.
    EXPECT_EQ(std::string(Console::Input()), name.substr(0, 79));
    EXPECT_EQ(Console::Caret(), 79);
}

// --- executed lines ----------------------------------------------------------------------

TEST_F(ConsoleTest, ExecutedLinesPrintValuesSetVariablesAndRunCommands) {
    int quits = 0;
    g_ConsoleHooks.RequestQuit = [&] { ++quits; };
    Console::SetVar("FogFar", 1500.0f, 0);

    // The lower-case name finds the variable, and the answer shows its stored spelling with six
    // decimals, unlike the two of the completion list.
    Run("fogfar");
    EXPECT_EQ(Newest(), "FogFar == 1500.000000");
    // A line that is neither a variable nor a command is echoed as typed.
    Run("nosuchthing");
    EXPECT_EQ(Newest(), "nosuchthing");
    Run("drawsnow 0");
    EXPECT_EQ(Newest(), "drawsnow 0");
    EXPECT_EQ(g_Settings.drawsnow, 0);
    Run("fuck");
    EXPECT_EQ(Newest(), "Don't make me e-mail your mom!");

    Console::Print("--mark--");
    // This command calls its hook without echoing the line, but the input line and caret are still
    // reset.
    Run("quit");
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(LinesAfter("--mark--").empty());
    EXPECT_STREQ(Console::Input(), "");
    EXPECT_EQ(Console::Caret(), 0);
}

TEST_F(ConsoleTest, ExecRunsAFileInsideTheDataDirectoryOnly) {
    dir.write("Cfg/Test.cfg", "screenwidth 800\n");
    // A file beside the data directory must stay out of reach.
    const std::string outside = "outside-" + dir.path().filename().string() + ".cfg";
    const std::filesystem::path outsidePath = dir.path().parent_path() / outside;
    {
        FILE* f = std::fopen(outsidePath.string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("screenheight 1\n", f);
        std::fclose(f);
    }

    // The typed path differs from the file on disk in case and in its separator, and must still
    // find it. Setting the width also updates uiScale, here to 0.78125.
    Run("exec cfg\\test.cfg");
    EXPECT_EQ(g_Settings.screenwidth, 800);
    EXPECT_FLOAT_EQ(g_Settings.uiScale, 800.0f / 1024.0f);

    // Called directly because Type has no key for the slashes of the absolute path. Both ways out
    // are tried, a parent step and an absolute path; had either file run, screenheight would be 1.
    Console::CmdExec(("..\\" + outside).c_str());
    Console::CmdExec(outsidePath.string().c_str());
    EXPECT_EQ(g_Settings.screenheight, 480);
    std::filesystem::remove(outsidePath);
}

TEST_F(ConsoleTest, OpenStoresTheEngineValuesAndCloseKeysGoBackToTheEngine) {
    int released = 0, acquired = 0, shots = 0;
    g_ConsoleHooks.ReleaseKeyboard = [&] { ++released; };
    g_ConsoleHooks.AcquireKeyboard = [&] { ++acquired; };
    g_ConsoleHooks.SaveScreenshot = [&] { ++shots; };
    g_ConsoleHooks.GetFogFar = [] { return 777.0f; };
    g_Settings.numlights = 5;

    Console::Open();
    // The second call must not release the keyboard again, so the count stays at one release to
    // match the one acquire on closing.
    Console::Open();  // already open: nothing
    EXPECT_TRUE(Console::IsOpen());
    EXPECT_EQ(released, 1);
    float v = 0;
    EXPECT_TRUE(Console::GetVar("numlights", v));
    EXPECT_EQ(v, 5.0f);
    // Opening takes this value from the hook and numlights from g_Settings. A value whose hook is
    // not set gets no variable at all, rather than a zero.
    EXPECT_TRUE(Console::GetVar("FogFar", v));
    EXPECT_EQ(v, 777.0f);
    EXPECT_FALSE(Console::GetVar("FogNear", v));  // its owner is not wired
    EXPECT_TRUE(Console::GetVar("WireFrame", v));

    Console::OnKey(VK_F8);
    EXPECT_EQ(shots, 1);
    Type("a");
    // The same key that closes the console is kept out of the text, and closing leaves the
    // unfinished input in place.
    Console::OnKey(VK_OEM_3);
    EXPECT_FALSE(Console::IsOpen());
    EXPECT_EQ(acquired, 1);
    EXPECT_STREQ(Console::Input(), "a");  // the console key inserts nothing
}

}  // namespace
