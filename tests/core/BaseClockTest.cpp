// The program clock, the loader exceptions' reports and the result-code names.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/base/Timer.h"
#include "core/base/ZCException.h"
#include "platform/sys/DxErrorNames.h"
#include "platform/sys/DxResult.h"
#include "platform/wave/WaveClock.h"

namespace {

// Sleeps at least this long, and possibly much longer on a busy machine. The tests therefore put
// their lower limits slightly under the sleep and avoid tight upper ones.
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The parameter picks the clock: true for the high-resolution counter, false for milliseconds. The
// choice is global, so TearDown goes back to the high-resolution one for the tests that follow.
class ClockTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TimerSelectClock(GetParam()); }
    void TearDown() override { TimerSelectClock(true); }
};

TEST_P(ClockTest, StopAdvanceAndStart) {
    EXPECT_EQ(Timer(TIMER_RESET), 0.0);
    SleepMs(30);
    EXPECT_EQ(Timer(TIMER_STOP), 0.0);
    double stopped = Timer(TIMER_SINCE_RESET);
    EXPECT_GE(stopped, 0.025);
    SleepMs(30);
    EXPECT_EQ(Timer(TIMER_SINCE_RESET), stopped);  // a stopped clock stands still
    EXPECT_EQ(Timer(TIMER_STOP), 0.0);             // stopping again keeps the stop time
    EXPECT_EQ(Timer(TIMER_SINCE_RESET), stopped);
    Timer(TIMER_ADVANCE);
    // An advance moves a stopped clock on by exactly a tenth of a second: one stopped at 0.031
    // then reads 0.131.
    EXPECT_NEAR(Timer(TIMER_SINCE_RESET), stopped + 0.1, 1e-9);

    // Running again, the time spent stopped does not count.
    double before = Timer(TIMER_ABSOLUTE);
    Timer(TIMER_START);
    double resumed = Timer(TIMER_SINCE_RESET);
    EXPECT_GE(resumed, stopped + 0.1 - 1e-9);
    // The 30 ms slept while stopped would not fit into the 20 ms of slack, so counting the pause
    // would fail here.
    EXPECT_LT(resumed, stopped + 0.1 + 0.5 * (Timer(TIMER_ABSOLUTE) - before) + 0.02);
    // Commands outside the known range, above or below, answer -1.
    EXPECT_EQ(Timer(7), -1.0);
    EXPECT_EQ(Timer(-1), -1.0);
}

TEST_P(ClockTest, SinceLastMarkAndAbsoluteTime) {
    Timer(TIMER_RESET);
    SleepMs(20);
    double first = Timer(TIMER_SINCE_LAST);
    EXPECT_GE(first, 0.015);
    // Each reading also moves the mark, so the second one measures just the moment since the first
    // and not the 20 ms sleep.
    double second = Timer(TIMER_SINCE_LAST);
    EXPECT_LT(second, first);

    // An advance on a running clock changes nothing.
    double a = Timer(TIMER_SINCE_RESET);
    Timer(TIMER_ADVANCE);
    // If the running clock had taken the advance, the difference would be at least 0.1.
    EXPECT_LT(Timer(TIMER_SINCE_RESET) - a, 0.09);

    // Absolute time ignores the stop.
    Timer(TIMER_STOP);
    double t0 = Timer(TIMER_ABSOLUTE);
    SleepMs(20);
    EXPECT_GE(Timer(TIMER_ABSOLUTE) - t0, 0.015);
    Timer(TIMER_START);
}

TEST_P(ClockTest, StopMovesTheMarkOnlyWithTheHighResolutionCounter) {
    Timer(TIMER_RESET);
    SleepMs(30);
    Timer(TIMER_STOP);
    double sinceMark = Timer(TIMER_SINCE_LAST);
    // With the high-resolution counter the stop moves the mark to the stop time, and as the clock
    // then stands still the difference is exactly 0. With milliseconds the mark stays at the
    // reset, 30 ms back.
    if (GetParam())
        EXPECT_EQ(sinceMark, 0.0);
    else
        EXPECT_GE(sinceMark, 0.025);
    // The clock is global, so it is left running for the next test.
    Timer(TIMER_START);
}

INSTANTIATE_TEST_SUITE_P(BothClocks, ClockTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HighResolution" : "Milliseconds"; });

TEST(BaseClock, MillisecondClockAdvances) {
    unsigned int a = pwave::TimeGetTime();
    SleepMs(15);
    EXPECT_GE(pwave::TimeGetTime() - a, 10u);  // unsigned difference survives a wrap
}

TEST(BaseExceptions, ReportTexts) {
    EXPECT_EQ(ZCMemoryException().FormatReport(), "Not enough memory");
    EXPECT_EQ(ZCCustomException().FormatReport(), "");
    EXPECT_EQ(ZCCustomException("Unexpected animation key type").FormatReport(),
              "Unexpected animation key type");
    // The code is printed in hexadecimal without a prefix or padding, as 1234 shows in the next
    // case, where a null message also leaves an empty first line.
    EXPECT_EQ(ZCDXException("Couldn't load skin mesh", E_FAIL).FormatReport(),
              "Couldn't load skin mesh\nError code: 80004005\nDX error message: E_FAIL");
    EXPECT_EQ(ZCDXException(nullptr, 0x1234).FormatReport(),
              "\nError code: 1234\nDX error message: Unknown");

    // An overlong message is cut so that the text fits 499 characters with its code and name.
    std::string text = ZCDXException(std::string(1000, 'm').c_str(), D3DERR_INVALIDCALL).FormatReport();
    // The code and name take 58 characters, which leaves room for 441 of the 1000 letters. Cutting
    // the finished text instead would lose the part that tells what failed.
    EXPECT_EQ(text.size(), 499u);
    EXPECT_NE(text.find("\nError code: 8876086c\nDX error message: D3DERR_INVALIDCALL"), std::string::npos);
}

TEST(BaseExceptions, CaughtByBaseAndReported) {
    try {
        // Caught by reference, so the derived class's text survives; catching by value would slice
        // it down to the base.
        throw ZCCustomException("Bad frame");
    } catch (const ZCException& e) {
        EXPECT_EQ(e.FormatReport(), "Bad frame");
    }

    // The box each class shows: caption "error" and its text. Headless, the
    // box is answered at once and its caption and text go to standard error.
    struct Box {
        const ZCException* e;
        const char* shown;
    };
    const ZCMemoryException memory;
    const ZCCustomException empty;
    const ZCDXException dx("Couldn't load skin mesh", 0x1234);
    const Box boxes[] = {
        {&memory, "[error] Not enough memory\n"},
        {&empty, "[error] \n"},
        {&dx, "[error] Couldn't load skin mesh\nError code: 1234\nDX error message: Unknown\n"},
    };
    for (const Box& b : boxes) {
        ::testing::internal::CaptureStderr();
        b.e->Report(nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), b.shown);
    }
    // A throw may copy the exception, so the copy must carry both the message and the code.
    ZCDXException original("copied", D3DERR_DEVICELOST);
    ZCDXException copy = original;
    EXPECT_EQ(copy.Message(), "copied");
    EXPECT_EQ(copy.Result(), D3DERR_DEVICELOST);
}

TEST(BaseExceptions, ResultCodeNames) {
    struct Case {
        // HRESULT is signed, so the codes written with the top bit set need a cast.
        HRESULT code;
        const char* name;
    } cases[] = {
        {S_OK, "S_OK"},
        {E_FAIL, "E_FAIL"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {static_cast<HRESULT>(0x8876086Cu), "D3DERR_INVALIDCALL"},
        {static_cast<HRESULT>(0x88760B59u), "D3DXERR_INVALIDDATA"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {DXFILEERR_PARSEERROR, "DXFILEERR_PARSEERROR"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DSERR_INVALIDPARAM, "E_INVALIDARG"},  // a shared code answers with the general name
        {DPNERR_SESSIONFULL, "DPNERR_SESSIONFULL"},
        {0x12345678, "Unknown"},
        {-1, "Unknown"},
    };
    for (const Case& c : cases) EXPECT_STREQ(DxErrorName(c.code), c.name) << std::hex << c.code;
    EXPECT_TRUE(DxFailed(D3DERR_INVALIDCALL));
    // S_FALSE is not zero but still a success: the sign bit alone marks a failure.
    EXPECT_TRUE(DxSucceeded(S_FALSE));
}

}  // namespace
