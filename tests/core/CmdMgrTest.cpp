// Key bindings: the default table and key names, the action query, the 2 ms
// key poll, the keyboard's start-up failures and "save\keys.cfg".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/sound/SoundMgr.h"
#include "tests/core/InputSupport.h"

using namespace inputtest;

namespace {

// "save\keys.cfg" written by hand, each field at its offset.
class CfgBytes {
public:
    // The full size is 260 actions x 2 slots x 4 bytes = 2080 for the bindings, then 28 bytes of
    // options.
    explicit CfgBytes(size_t size = 2108) : b(size, 0) {}
    void Int(size_t at, int32_t v) { Put(at, uint32_t(v)); }
    void Float(size_t at, float v) {
        // Copies the bit pattern; a conversion to an integer would lose the fraction.
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Put(at, u);
    }
    // at() throws on an offset outside the block, so a wrong offset in a test cannot write past
    // the vector.
    void Byte(size_t at, uint8_t v) { b.at(at) = v; }
    // Bindings lie action by action with two codes each: action 259, slot 1 is at 259 * 8 + 4 =
    // 2076, the last four bytes before the options.
    void Binding(int action, int slot, int32_t code) { Int(size_t(action * 8 + slot * 4), code); }
    std::string str() const { return std::string(b.begin(), b.end()); }
    std::vector<uint8_t> b;

private:
    // Lowest byte first, whatever the host's order. Going byte by byte also allows unaligned
    // offsets such as 2081.
    void Put(size_t at, uint32_t u) {
        for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(u >> (8 * i));
    }
};

// The option block, one value per field.
struct Options {
    // Initialisers are positional and follow this order, the four bytes first, which is not the
    // order in the file. Write gives each field its file offset.
    uint8_t inverted, musicOn, soundOn, switch5;
    float sensitivity, smoothing, musicVolume, soundVolume, gamma;
    int32_t detail;

    // The fields are packed without padding: the float at 2081 directly follows the single byte at
    // 2080, and the last int ends at 2108.
    void Write(CfgBytes& c) const {
        c.Byte(2080, inverted);
        c.Float(2081, sensitivity);
        c.Float(2085, smoothing);
        c.Byte(2089, musicOn);
        c.Byte(2090, soundOn);
        c.Byte(2091, switch5);
        c.Float(2092, musicVolume);
        c.Float(2096, soundVolume);
        c.Float(2100, gamma);
        c.Int(2104, detail);
    }
    void Apply() const {
        GlobalSettings& g = g_Settings;
        g.MouseInverted = inverted;
        g.MouseSensitivity = sensitivity;
        g.MouseSmoothing = smoothing;
        g.MusicOn = musicOn;
        g.sound = soundOn;
        g.OptionsSwitch5 = switch5;
        g.MusicVolume = musicVolume;
        g.SoundVolume = soundVolume;
        g.DetailLevel = detail;
        // Gamma belongs to the camera, not to the settings, and SetGamma clamps it to 0.2..3. A
        // value outside that range would fail ExpectLoaded.
        Camera.SetGamma(gamma);
    }
    void ExpectLoaded() const {
        const GlobalSettings& g = g_Settings;
        EXPECT_EQ(g.MouseInverted, inverted);
        EXPECT_FLOAT_EQ(g.MouseSensitivity, sensitivity);
        EXPECT_FLOAT_EQ(g.MouseSmoothing, smoothing);
        EXPECT_EQ(g.MusicOn, musicOn);
        EXPECT_EQ(g.sound, soundOn);
        EXPECT_EQ(g.OptionsSwitch5, switch5);
        EXPECT_FLOAT_EQ(g.MusicVolume, musicVolume);
        EXPECT_FLOAT_EQ(g.SoundVolume, soundVolume);
        EXPECT_FLOAT_EQ(Camera.GetGamma(), gamma);
        EXPECT_EQ(g.DetailLevel, detail);
    }
};

// Every option differs from its default and from the others.
constexpr Options kFixtureOptions = {1, 0, 0, 0, 0.75f, 0.35f, 0.6f, 0.4f, 1.8f, 1};

// Only three actions have codes here and the other slots are 0, so a load must also clear
// defaults. Action 3 has its default pair 17, 200 in reverse order, which shows slots that trade
// places.
CfgBytes Fixture() {
    CfgBytes c;
    c.Binding(0, 0, 45);
    c.Binding(0, 1, 46);
    c.Binding(3, 0, 200);
    c.Binding(3, 1, 17);
    c.Binding(19, 0, 257);
    c.Binding(259, 1, 259);
    kFixtureOptions.Write(c);
    return c;
}

// The music player the sound manager drives: records pauses, resumes and the volume.
struct MusicLog : MusicPlayer {
    // Static because the factory hands each player to the sound manager and the tests keep no
    // pointer to it. The log therefore outlives the player and has to be cleared between checks.
    static inline std::vector<std::string> calls;
    // Open and IsOpen report success so that the sound manager treats the player as working. Play
    // and Stop leave no entry, so the log holds volume, pause and resume alone.
    bool Open(const char*) override { return true; }
    bool IsOpen() override { return true; }
    const char* Failure() override { return ""; }
    void Play(float, float, bool) override {}
    void Stop() override {}
    void SetVolume(int32_t, float a) override { calls.push_back("volume " + std::to_string(a)); }
    void Pause() override { calls.push_back("pause"); }
    void Resume() override { calls.push_back("resume"); }
};

class CmdMgrTest : public InputFixture {
protected:
    // The factory has to be in place before PlayMusic, which is what creates the logging player.
    // The log is cleared afterwards, so a test sees only the calls it causes itself. The key
    // states are zeroed because CmdMgr is a global that keeps them from one test to the next.
    void SetUp() override {
        InputFixture::SetUp();
        std::filesystem::create_directories(dir.path() / "save");
        CmdMgr.SetDefaultConfig();
        SoundMgr.Init(nullptr);
        SoundMgr.SetMusicFactory([](paudio::SoundDevice*) -> MusicPlayer* { return new MusicLog(); });
        SoundMgr.PlayMusic("music\\a.ogg", true);
        MusicLog::calls.clear();
        std::memset(CmdMgr.keyState, 0, sizeof CmdMgr.keyState);
    }
    // Returns an empty list when no error file exists, which is how tests check that nothing was
    // reported. Text after the last newline is not returned, so a line counts only once it is
    // complete.
    std::vector<std::string> ErrorLines() {
        std::vector<std::string> out;
        if (!dir.exists("!error.txt")) return out;
        std::string all = dir.read("!error.txt"), line;
        for (char ch : all) {
            if (ch == '\n') {
                out.push_back(line);
                line.clear();
            } else if (ch != '\r') {
                line += ch;
            }
        }
        return out;
    }
    // Undoes SetUp in reverse: the player goes first, while the sound manager is still running,
    // and the base fixture last.
    void TearDown() override {
        SoundMgr.DeleteMusic();
        SoundMgr.SetMusicFactory(nullptr);
        SoundMgr.Shutdown();
        InputFixture::TearDown();
    }
};

}  // namespace

TEST_F(CmdMgrTest, DefaultBindingsAndKeyNames) {
    dir.write("scripts/text_keys.txt",
              ">CMDSpace Spacja\n>CMDMButton1 Prawy\n>CMDQ " + std::string(80, 'q') + "\n");
    // SetUp has already called SetDefaultConfig without these texts. Key names are filled in by
    // that call, so the labels must be loaded first and the call repeated.
    TextKeys::Clear();
    TextKeys::Load();
    // 77 occurs nowhere in the expected table. A slot that SetDefaultConfig failed to write would
    // keep it, so the zeros checked below prove that all 260 actions are reset, not just the first
    // 24.
    for (int a = 0; a < 260; ++a) CmdMgr.bindings[a][0] = CmdMgr.bindings[a][1] = 77;
    CmdMgr.SetDefaultConfig();
    // One row per action, first and second key code; 0 means the slot is unbound.
    const int expected[24][2] = {{16, 0},  {42, 54},  {29, 157}, {17, 200}, {31, 208}, {30, 203},
                                 {32, 205}, {57, 0},  {257, 0},  {2, 0},    {41, 0},   {1, 0},
                                 {68, 0},  {66, 0},   {19, 0},   {209, 0},  {201, 0},  {258, 0},
                                 {24, 0},  {256, 0},  {63, 0},   {67, 0},   {199, 0},  {207, 0}};
    for (int a = 0; a < 24; ++a) {
        EXPECT_EQ(CmdMgr.bindings[a][0], expected[a][0]) << a;
        EXPECT_EQ(CmdMgr.bindings[a][1], expected[a][1]) << a;
    }
    for (int a = 24; a < 260; ++a) ASSERT_TRUE(CmdMgr.bindings[a][0] == 0 && CmdMgr.bindings[a][1] == 0) << a;
    EXPECT_STREQ(CmdMgr.keyNames[57], "Spacja");
    EXPECT_STREQ(CmdMgr.keyNames[257], "Prawy");
    // The 80 letters are cut to 63 to leave room for the terminator.
    EXPECT_EQ(std::string(CmdMgr.keyNames[16]), std::string(63, 'q')) << "cut to the 64-byte field";
    // These codes have no label in the file above, so their names are empty rather than the label
    // itself.
    for (int code : {1, 2, 11, 15, 41, 59, 199, 207, 209}) EXPECT_STREQ(CmdMgr.keyNames[code], "") << code;
    TextKeys::Clear();
}

// Each bound code is shifted by the offset and looked up in keyState, and one slot that is down is
// enough. Slots holding 0 are skipped before the shift, and a shifted code counts only from 1 to
// 259.
TEST_F(CmdMgrTest, IsActionDownTable) {
    CmdMgr.bindings[30][0] = 0;  // both slots unbound
    CmdMgr.bindings[30][1] = 0;
    CmdMgr.bindings[31][0] = 0;  // only the second slot bound
    CmdMgr.bindings[31][1] = 44;
    CmdMgr.bindings[32][0] = 258;
    CmdMgr.bindings[32][1] = 0;
    CmdMgr.keyState[0] = 1;  // what an unbound slot would read, were it read
    // Set so that an unbound slot shifted by 5 would wrongly read as down if the 0 were taken for
    // a real code.
    CmdMgr.keyState[5] = 1;
    CmdMgr.keyState[44] = 1;
    CmdMgr.keyState[257] = 1;  // mouse button 1
    CmdMgr.keyState[11] = 1;   // the digit 0
    CmdMgr.keyState[259] = 1;
    struct Case {
        int action, offset;
        bool down;
        const char* what;
    } cases[] = {
        {-1, 0, false, "below the table"},
        {260, 0, false, "past the table"},
        {30, 0, false, "both slots 0"},
        {30, 5, false, "an unbound slot stays unbound when shifted"},
        {31, 0, true, "the second slot"},
        {8, 0, true, "mouse button 1 by its code 257"},
        {19, 0, false, "mouse button 0 is up"},
        {32, 1, true, "258 shifted by 1 reaches 259"},
        {32, 2, false, "258 shifted past 259 reads as up"},
        {9, 9, true, "keys 1 to 0: offset 9 reaches code 11"},
        {9, 8, false, "offset 8 reaches code 10, which is up"},
        {9, -2, false, "a shift to code 0 reads as up"},
        {3, 0, false, "W and Up both up"},
    };
    for (const Case& c : cases) EXPECT_EQ(CmdMgr.IsActionDown(c.action, c.offset), c.down) << c.what;
    // Action 9 is bound to code 2, so offsets 0 to 9 cover codes 2 to 11. One key is down at a
    // time, and a neighbouring offset has to read as up; for offset 9 the neighbour wraps to 0 to
    // stay within the ten keys.
    for (int offset = 0; offset <= 9; ++offset) {
        std::memset(CmdMgr.keyState, 0, sizeof CmdMgr.keyState);
        CmdMgr.keyState[2 + offset] = 1;
        EXPECT_TRUE(CmdMgr.IsActionDown(9, offset)) << offset;
        EXPECT_FALSE(CmdMgr.IsActionDown(9, offset == 9 ? 0 : offset + 1)) << offset;
    }
}

TEST_F(CmdMgrTest, PollReadsTheKeyboardAndClearsEscapeEveryTime) {
    CmdMgr.Init(window);
    ASSERT_NE(CmdMgr.keyboard, nullptr);
    ASSERT_EQ(CmdMgr.acquired, 1);
    // Events only change the state of the keyboard; keyState follows at the next Poll. Right Ctrl
    // arrives as code 157, which is the second slot of action 2, and the grave key as 41, bound to
    // action 10.
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_RCTRL, true));
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_GRAVE, true));
    CmdMgr.Poll();
    EXPECT_EQ(CmdMgr.keyState[157], 1);
    EXPECT_EQ(CmdMgr.keyState[41], 1);
    EXPECT_TRUE(CmdMgr.IsActionDown(2));
    EXPECT_TRUE(CmdMgr.IsActionDown(10));
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_GRAVE, false));
    CmdMgr.Poll();
    EXPECT_EQ(CmdMgr.keyState[41], 0);

    // Released keyboard: Escape's entry is cleared at every poll, the others keep their last values.
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_ESCAPE, true));
    CmdMgr.Poll();
    ASSERT_EQ(CmdMgr.keyState[1], 1);
    // Escape is still held at this point. Its entry nevertheless drops to 0, because Poll clears
    // it before a read that no longer takes place.
    CmdMgr.Release();
    EXPECT_EQ(CmdMgr.acquired, 0);
    for (int i = 0; i < 3; ++i) {
        // Set again each round, so every poll has to do the clearing itself rather than find the 0
        // left by the one before.
        CmdMgr.keyState[1] = 1;
        CmdMgr.Poll();
        EXPECT_EQ(CmdMgr.keyState[1], 0) << i;
        EXPECT_EQ(CmdMgr.keyState[157], 1) << i;
    }

    // No poll at all without focus or while a saved game loads.
    CmdMgr.keyState[1] = 1;
    // In these three states Poll returns before it clears Escape, so the 1 written above survives.
    // That tells a skipped poll from the released keyboard, where the entry becomes 0.
    FacusMgr.m_bOnFocus = 0;
    CmdMgr.Poll();
    EXPECT_EQ(CmdMgr.keyState[1], 1);
    FacusMgr.m_bOnFocus = 1;
    game.loading = true;
    CmdMgr.Poll();
    EXPECT_EQ(CmdMgr.keyState[1], 1);
    game.loading = false;
    // A blocked game stops the poll in the same way as a loading one.
    game.blocked = true;
    CmdMgr.Poll();
    EXPECT_EQ(CmdMgr.keyState[1], 1);
    // Lets go of the two keys still held, so that no press carries over into a later test.
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_RCTRL, false));
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_ESCAPE, false));
}

TEST_F(CmdMgrTest, AKeyboardThatLosesFocusKeepsTheLastState) {
    CmdMgr.Init(window);
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_W, true));
    CmdMgr.Poll();
    ASSERT_EQ(CmdMgr.keyState[17], 1);
    psys::ShowWindow(window, psys::SW_MINIMIZE);
    // W is let go after the window is minimised. A successful read would store 0, so the 1 that
    // remains shows the failed read left the table alone.
    psys::HandleSdlEvent(KeyEvent(SDL_SCANCODE_W, false));
    CmdMgr.Poll();  // the read fails: the state stays as it was
    EXPECT_EQ(CmdMgr.keyState[17], 1);
}

namespace {

// An input interface whose keyboard fails at a chosen step.
class FailingInput : public pinput::InputInterface {
public:
    // Step 0 fails in CreateDevice itself. Steps 1 and 2 create a device that is told to fail at
    // setting the data format or the cooperative level.
    explicit FailingInput(int step) : failAt(step) {}
    HRESULT CreateDevice(pinput::DeviceKind, pinput::InputDevice** out) override {
        // The comma expression clears the caller's pointer and then returns the failure, so no
        // stale device is left behind.
        if (failAt == 0) return *out = nullptr, E_FAIL;
        *out = last = new LostDevice(failAt, true);
        return DI_OK;
    }
    // Nothing to free: the test keeps this object on its stack.
    void Release() override {}
    int failAt;
    // Lets the test count acquire attempts. It stays null at step 0, where no device is created.
    LostDevice* last = nullptr;
};

}  // namespace

TEST_F(CmdMgrTest, EachFailingStepPrintsItsLineAndStops) {
    // Kept so the real interface can be put back at the end; the fakes are gone by then and the
    // global must not point to one of them.
    void* real = g_pDirectInput;
    const char* lines[] = {"CreateDevice(keyboard) failed!", "keyboard SetDataFormat failed",
                           "keyboard SetCooperativeLevel failed"};
    for (int step = 0; step < 3; ++step) {
        // Empties the console so that the bottom line, where the newest text stands, can only come
        // from this step.
        Console::Reset();
        FailingInput fake(step);
        g_pDirectInput = &fake;
        CmdMgr.Init(window);
        EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), lines[step]) << step;
        EXPECT_EQ(CmdMgr.acquired, 0) << step;
        EXPECT_EQ(fake.last ? fake.last->acquires : 0, 0) << "stops before acquiring";
        CmdMgr.Release();
    }
    // Without the interface nothing happens, nothing is printed.
    Console::Reset();
    // Init leaves the keyboard pointer null in this case, and the empty bottom line shows that a
    // missing interface is not reported as a failure.
    g_pDirectInput = nullptr;
    CmdMgr.Init(window);
    EXPECT_EQ(CmdMgr.keyboard, nullptr);
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "");
    g_pDirectInput = real;
}

TEST_F(CmdMgrTest, LoadsEveryFieldOfAHandBuiltFile) {
    dir.write("save/keys.cfg", Fixture().str());
    CmdMgr.LoadCfg();
    EXPECT_EQ(CmdMgr.bindings[0][0], 45);
    EXPECT_EQ(CmdMgr.bindings[0][1], 46);
    EXPECT_EQ(CmdMgr.bindings[3][0], 200);
    EXPECT_EQ(CmdMgr.bindings[3][1], 17);
    EXPECT_EQ(CmdMgr.bindings[19][0], 257);
    EXPECT_EQ(CmdMgr.bindings[259][1], 259) << "the last slot and the highest code";
    EXPECT_EQ(CmdMgr.bindings[1][0], 0) << "the file's zeroes replace the defaults";
    kFixtureOptions.ExpectLoaded();
    EXPECT_FLOAT_EQ(SoundMgr.MusicVolume(), 0.6f);
    // A load passes the volume on first and then pauses or resumes. The fixture has music off, so
    // the second call is a pause. Only the prefix of the volume entry is compared, not the number
    // the player receives.
    ASSERT_EQ(MusicLog::calls.size(), 2u);
    EXPECT_EQ(MusicLog::calls[0].substr(0, 7), "volume ");
    EXPECT_EQ(MusicLog::calls[1], "pause");

    // Music on: resumed.
    CfgBytes on = Fixture();
    // Byte 2089 is the music switch. Nothing else differs from the first file, so the change from
    // pause to resume comes from it alone.
    on.Byte(2089, 1);
    dir.write("save/keys.cfg", on.str());
    MusicLog::calls.clear();
    CmdMgr.LoadCfg();
    ASSERT_FALSE(MusicLog::calls.empty());
    EXPECT_EQ(MusicLog::calls.back(), "resume");
    EXPECT_TRUE(ErrorLines().empty());
}

// Checks both directions: the saved bytes against a block built independently by CfgBytes, then a
// load of that same file. A layout error made alike in saving and loading would pass the round
// trip but not the byte comparison.
TEST_F(CmdMgrTest, SavedFileIsTheLayoutAndReadsBackTheSame) {
    CmdMgr.bindings[7][1] = 211;
    CmdMgr.bindings[200][0] = 256;
    const Options saved = {1, 0, 0, 0, 0.3f, 0.9f, 0.25f, 0.125f, 2.5f, 0};
    saved.Apply();
    CmdMgr.SaveCfg();
    const std::string bytes = dir.read("save/keys.cfg");
    ASSERT_EQ(bytes.size(), 2108u);
    CfgBytes want;
    for (int a = 0; a < 260; ++a)
        for (int s = 0; s < 2; ++s) want.Binding(a, s, CmdMgr.bindings[a][s]);
    saved.Write(want);
    EXPECT_EQ(bytes, want.str());

    // Takes the table as one run of 260 x 2 = 520 codes, copied before the defaults overwrite it.
    const auto savedBindings = std::vector<int32_t>(&CmdMgr.bindings[0][0], &CmdMgr.bindings[0][0] + 520);
    // Bindings, settings and gamma all go back to other values first, so what is checked
    // afterwards can only have come from the file.
    CmdMgr.SetDefaultConfig();
    g_Settings = GlobalSettings{};
    Camera.SetGamma(1.0f);
    CmdMgr.LoadCfg();
    EXPECT_EQ(std::vector<int32_t>(&CmdMgr.bindings[0][0], &CmdMgr.bindings[0][0] + 520), savedBindings);
    saved.ExpectLoaded();
}

// Bindings are reset, 99 becoming 17, but the options stay: gamma keeps 2.0 and the player gets no
// call. A file that exists but ends before gamma behaves differently and sets it to 1.
TEST_F(CmdMgrTest, AMissingFileGivesTheDefaultsAndNothingElse) {
    CmdMgr.bindings[3][0] = 99;
    Camera.SetGamma(2.0f);
    CmdMgr.LoadCfg();
    EXPECT_EQ(CmdMgr.bindings[3][0], 17);
    EXPECT_FLOAT_EQ(Camera.GetGamma(), 2.0f);
    EXPECT_TRUE(MusicLog::calls.empty());
}

TEST_F(CmdMgrTest, ShortFilesReadWholeFieldsOnly) {
    // 2100 bytes: no gamma (it becomes 1), no detail level (it stays).
    CfgBytes full = Fixture();
    // The fixture holds detail level 1, so a 0 after the load proves the field was left alone.
    g_Settings.DetailLevel = 0;
    Camera.SetGamma(2.2f);
    // The cut falls exactly at the start of gamma, just after the sound volume at 2096 to 2099.
    dir.write("save/keys.cfg", full.str().substr(0, 2100));
    CmdMgr.LoadCfg();
    EXPECT_FLOAT_EQ(Camera.GetGamma(), 1.0f);
    EXPECT_EQ(g_Settings.DetailLevel, 0);
    EXPECT_FLOAT_EQ(g_Settings.SoundVolume, 0.4f) << "the field just before is read";
    // The music switch is still applied to the player although the file ends early.
    EXPECT_EQ(MusicLog::calls.back(), "pause");

    // Ending inside the sensitivity: the inverted byte is read, the float is not.
    g_Settings = GlobalSettings{};
    g_Settings.MouseSensitivity = 0.55f;
    // Sensitivity occupies bytes 2081 to 2084, so only two of its four bytes are present.
    // Smoothing, which comes after it, keeps the value of the fresh settings.
    dir.write("save/keys.cfg", full.str().substr(0, 2083));
    CmdMgr.LoadCfg();
    EXPECT_EQ(g_Settings.MouseInverted, 1);
    EXPECT_FLOAT_EQ(g_Settings.MouseSensitivity, 0.55f);
    EXPECT_FLOAT_EQ(g_Settings.MouseSmoothing, 0.2f);

    // Ending inside the bindings: the whole ones are read, the rest keep theirs.
    CmdMgr.SetDefaultConfig();
    // Six bytes hold the first code and half of the second. As 46 sits entirely in its lowest
    // byte, storing the partial field would look like a correct 46; the default 0 shows it was
    // dropped.
    dir.write("save/keys.cfg", full.str().substr(0, 6));
    CmdMgr.LoadCfg();
    EXPECT_EQ(CmdMgr.bindings[0][0], 45);
    EXPECT_EQ(CmdMgr.bindings[0][1], 0) << "the default, not a piece of 46";
    EXPECT_EQ(CmdMgr.bindings[3][1], 200);
    EXPECT_TRUE(ErrorLines().empty());
}

// Bad values are handled by kind. A key code out of range becomes 0, unbound, and does not return
// to its default: action 4 ends at 0, not 31. Options that are not finite or out of range keep the
// value they had before the load.
TEST_F(CmdMgrTest, DamagedValuesAreRefusedWithOneLineEach) {
    CfgBytes c = Fixture();
    // The three codes lie just below the range, just above it and at the largest int.
    c.Binding(4, 0, -1);
    c.Binding(5, 1, 260);
    c.Binding(6, 0, std::numeric_limits<int32_t>::max());
    c.Float(2081, std::numeric_limits<float>::quiet_NaN());
    // Unlike a missing gamma, which becomes 1, an infinite one leaves the current 1.6 in place.
    c.Float(2100, std::numeric_limits<float>::infinity());
    c.Int(2104, 3);
    // 40 bytes too many, making 2148. They are counted and ignored, and the 2108 before them are
    // still read.
    std::string bytes = c.str() + std::string(40, '\x7F');
    dir.write("save/keys.cfg", bytes);
    g_Settings.MouseSensitivity = 0.45f;
    g_Settings.DetailLevel = 2;
    Camera.SetGamma(1.6f);
    CmdMgr.LoadCfg();
    EXPECT_EQ(CmdMgr.bindings[4][0], 0);
    EXPECT_EQ(CmdMgr.bindings[5][1], 0);
    EXPECT_EQ(CmdMgr.bindings[6][0], 0);
    EXPECT_EQ(CmdMgr.bindings[3][0], 200) << "the sound codes around them load";
    EXPECT_FALSE(CmdMgr.IsActionDown(6));
    EXPECT_FLOAT_EQ(g_Settings.MouseSensitivity, 0.45f);
    EXPECT_FLOAT_EQ(g_Settings.MouseSmoothing, 0.35f);
    EXPECT_FLOAT_EQ(Camera.GetGamma(), 1.6f);
    EXPECT_EQ(g_Settings.DetailLevel, 2);
    const std::vector<std::string> lines = ErrorLines();
    // Seven problems, counting the surplus bytes as one, give four lines: the three key codes
    // share one and the two floats another, each with its count.
    ASSERT_EQ(lines.size(), 4u);
    // Searches for a part of the line, so the order of the lines and any text around the message
    // do not matter.
    auto has = [&](const char* text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("3 key codes outside 0..259"));
    EXPECT_TRUE(has("2 values that are not finite"));
    EXPECT_TRUE(has("detail level 3 outside 0..2"));
    EXPECT_TRUE(has("40 bytes past 2108 ignored"));
}

TEST_F(CmdMgrTest, ALoadedSaveClearsTheMouseCodesOnly) {
    // Sets codes on both sides of the boundary. The mouse codes start at 256, so 250 to 255 have
    // to keep their state while 256 to 259 are cleared.
    for (int c = 250; c < 260; ++c) CmdMgr.keyState[c] = 1;
    CmdMgr.ClearMouseKeys();
    for (int c = 250; c < 256; ++c) EXPECT_EQ(CmdMgr.keyState[c], 1) << c;
    for (int c = 256; c < 260; ++c) EXPECT_EQ(CmdMgr.keyState[c], 0) << c;
}
