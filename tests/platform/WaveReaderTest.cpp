// RIFF WAVE reading from memory and from files, on hand-built images.
#include <gtest/gtest.h>

#include "platform/wave/WaveReader.h"
#include "tests/platform/WaveFixtures.h"
#include "tests/support/TempDir.h"

using namespace wavefix;
using pwave::WaveError;
using pwave::WaveReader;

namespace {

// Takes ints so that values above 127 and characters can be listed without casts. Each is narrowed
// to a byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

// Offers eight bytes more room than the data needs, so a reader that runs on past the data chunk
// gives a longer result and fails the comparison.
std::vector<uint8_t> ReadAll(WaveReader& r) {
    std::vector<uint8_t> out(r.DataSize() + 8);
    uint32_t n = 0;
    EXPECT_TRUE(r.Read(out.data(), uint32_t(out.size()), &n));
    out.resize(n);
    return out;
}

}  // namespace

TEST(WaveReader, ChunksBeforeAndBetweenAreSkippedWithTheirPadding) {
    std::vector<uint8_t> c;
    // Seven bytes plus one of padding. A reader that forgets the pad byte looks for the next chunk
    // one byte early and does not find the format.
    Chunk(c, "LIST", Bytes({'I', 'N', 'F', 'O', 'x', 'y', 'z'}));  // odd: padded
    Chunk(c, "fmt ", Fmt(1, 2, 22050, 16));
    Chunk(c, "junk", Bytes({9}));                                   // odd again
    Chunk(c, "data", Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    auto img = Riff(c);
    WaveReader r;
    ASSERT_TRUE(r.OpenMemory(img.data(), img.size())) << pwave::WaveErrorText(r.Error());
    EXPECT_EQ(r.Format().formatTag, 1);
    EXPECT_EQ(r.Format().channels, 2);
    EXPECT_EQ(r.Format().samplesPerSec, 22050u);
    // Two channels of 16 bits: 2 * 16 / 8 = 4 bytes for one sample frame.
    EXPECT_EQ(r.Format().blockAlign, 4);
    EXPECT_EQ(r.Format().bitsPerSample, 16);
    EXPECT_EQ(r.Format().extraSize, 0);
    EXPECT_EQ(r.DataSize(), 8u);
    EXPECT_EQ(ReadAll(r), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(WaveReader, DataBeforeFormatAndReadsInPiecesThenReset) {
    std::vector<uint8_t> c;
    // The data stands before its format, so the reader has to remember where it was and go on
    // looking through the chunks.
    Chunk(c, "data", Bytes({10, 20, 30, 40, 50}));
    Chunk(c, "fmt ", Fmt(1, 1, 8000, 8));
    auto img = Riff(c);
    WaveReader r;
    ASSERT_TRUE(r.OpenMemory(img.data(), img.size()));
    uint8_t buf[8] = {};
    uint32_t n = 0;
    // Takes three of the five bytes. The next read asks for eight and gets the two left, and the
    // one after that succeeds with a count of zero: the end of the data is not an error.
    ASSERT_TRUE(r.Read(buf, 3, &n));
    EXPECT_EQ(n, 3u);
    ASSERT_TRUE(r.Read(buf, 8, &n));  // only two are left: never past the data
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[0], 40);
    EXPECT_EQ(buf[1], 50);
    ASSERT_TRUE(r.Read(buf, 8, &n));
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(r.Reset());
    ASSERT_TRUE(r.Read(buf, 1, &n));
    EXPECT_EQ(buf[0], 10);
}

TEST(WaveReader, ExtendedFormatKeepsItsExtraBytes) {
    // One channel of 4 bits would compute to 1 * 4 / 8 = 0, so the block align is passed in.
    auto fmt = Fmt(2, 1, 11025, 4, 256);  // a compressed tag: block align is its own
    // The count of extra bytes follows the 16 basic ones, then the bytes themselves: a chunk of 16
    // + 2 + 4 = 22 bytes.
    Put16(fmt, 4);
    fmt.insert(fmt.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    std::vector<uint8_t> c;
    Chunk(c, "fmt ", fmt);
    Chunk(c, "data", Bytes({1, 2}));
    auto img = Riff(c);
    WaveReader r;
    ASSERT_TRUE(r.OpenMemory(img.data(), img.size())) << pwave::WaveErrorText(r.Error());
    EXPECT_EQ(r.Format().formatTag, 2);
    EXPECT_EQ(r.Format().extraSize, 4);
    EXPECT_EQ(r.Format().extra, Bytes({0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(WaveReader, ARiffSizeBeyondTheEndIsBelievedOnlyAsFarAsTheFileReaches) {
    std::vector<uint8_t> c;
    Chunk(c, "fmt ", Fmt(1, 1, 8000, 16));
    Chunk(c, "data", Bytes({1, 0, 2, 0}));
    // The real chunks take 36 bytes: 8 + 16 for the format and 8 + 4 for the data.
    auto img = Riff(c, 0xFFFFFFF0u);  // a writer that never came back to fill the size in
    WaveReader r;
    ASSERT_TRUE(r.OpenMemory(img.data(), img.size()));
    EXPECT_EQ(r.DataSize(), 4u);
}

TEST(WaveReader, BadImagesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        WaveError error;
    };
    // Builds a case's chunks and wraps them in a RIFF header with a correct size, so the fault
    // lies in the chunks and not around them.
    auto with = [](auto build) {
        std::vector<uint8_t> c;
        build(c);
        return Riff(c);
    };
    auto data = Bytes({1, 2, 3, 4});
    std::vector<Case> cases = {
        {"empty", {}, WaveError::NotWave},
        {"not RIFF", Bytes({'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), WaveError::NotWave},
        {"not WAVE", Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}), WaveError::NotWave},
        {"fmt of 14 bytes", with([&](auto& c) {
             auto f = Fmt(1, 1, 8000, 16);
             // Cuts off the last field, the bits per sample.
             f.resize(14);
             Chunk(c, "fmt ", f);
             Chunk(c, "data", data);
         }), WaveError::ShortFormat},
        {"extra bytes past the fmt chunk", with([&](auto& c) {
             auto f = Fmt(3, 1, 8000, 32);
             // Announces 40 extra bytes while the chunk ends right after this count.
             Put16(f, 40);
             Chunk(c, "fmt ", f);
             Chunk(c, "data", data);
         }), WaveError::ShortFormat},
        {"data past the end", with([&](auto& c) {
             Chunk(c, "fmt ", Fmt(1, 1, 8000, 16));
             // The chunk claims 400 bytes and holds four.
             Chunk(c, "data", data, 400);
         }), WaveError::ChunkPastEnd},
        {"chunk header cut short", with([&](auto& c) {
             Chunk(c, "fmt ", Fmt(1, 1, 8000, 16));
             // Three bytes are too few for a chunk's id and size.
             c.insert(c.end(), {'d', 'a', 't'});
         }), WaveError::NotWave},
        {"zero channels", with([&](auto& c) {
             // The block align is given as 2, since zero channels would compute to 0 and add a
             // second fault.
             Chunk(c, "fmt ", Fmt(1, 0, 8000, 16, 2));
             Chunk(c, "data", data);
         }), WaveError::BadFormat},
        {"zero rate", with([&](auto& c) {
             Chunk(c, "fmt ", Fmt(1, 1, 0, 16));
             Chunk(c, "data", data);
         }), WaveError::BadFormat},
        {"block align that does not match", with([&](auto& c) {
             // Two channels of 16 bits need 4 bytes, not the 2 given here.
             Chunk(c, "fmt ", Fmt(1, 2, 8000, 16, 2));
             Chunk(c, "data", data);
         }), WaveError::BadFormat},
        {"no fmt", with([&](auto& c) { Chunk(c, "data", data); }), WaveError::NoFormat},
        {"no data", with([&](auto& c) { Chunk(c, "fmt ", Fmt(1, 1, 8000, 16)); }), WaveError::NoData},
    };
    for (const auto& k : cases) {
        WaveReader r;
        EXPECT_FALSE(r.OpenMemory(k.img.data(), k.img.size())) << k.name;
        EXPECT_EQ(r.Error(), k.error) << k.name << ": " << pwave::WaveErrorText(r.Error());
        EXPECT_EQ(r.DataSize(), 0u) << k.name;
        // Starts away from zero so that the check below proves the refused Read sets the count
        // itself.
        uint32_t n = 7;
        uint8_t b[4];
        EXPECT_FALSE(r.Read(b, 4, &n)) << k.name;
        EXPECT_EQ(n, 0u) << k.name;
    }
}

TEST(WaveReader, FilesOpenByGamePathAndMissingOnesAreNoFile) {
    testsupport::TempDataDir dir("wave");
    // Three data bytes are an odd size, so a pad byte follows them in the file. It must not show
    // up in what is read.
    auto img = Pcm(1, 8000, 8, Bytes({128, 200, 60}));
    dir.write("sounds/Beep.wav", std::string(img.begin(), img.end()));
    WaveReader r;
    // Letter case and separators differ from the name the file was written under, as game paths
    // do.
    ASSERT_TRUE(r.OpenFile("SOUNDS\\beep.WAV"));
    EXPECT_EQ(r.Format().bitsPerSample, 8);
    EXPECT_EQ(ReadAll(r), Bytes({128, 200, 60}));
    // The reader has a file open from before: the failed open must replace its state with the new
    // reason.
    EXPECT_FALSE(r.OpenFile("sounds\\none.wav"));
    EXPECT_EQ(r.Error(), WaveError::NoFile);
    EXPECT_FALSE(r.OpenFile("..\\beep.wav"));
    EXPECT_EQ(r.Error(), WaveError::NoFile);
}
