// The Ogg Vorbis decoder: the sample conversion, whole-frame reads, the decode
// of our own tunes against libvorbisfile and an independent decoder, rewinds,
// and files that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "core/files/FileStream.h"
#include "core/sound/OggStreamDecoder.h"
#include "tests/support/TempDir.h"
#include "tools/mkdata/VorbisTune.h"

// Declared by hand, so the signature must match the library's own definition: C linkage gives the
// linker no types to compare. It returns the number of frames, and the caller must free the
// interleaved samples it hands back.
extern "C" int stb_vorbis_decode_memory(const unsigned char* mem, int len, int* channels, int* sample_rate,
                                        short** output);

namespace {

using testsupport::TempDataDir;

TEST(OggStreamDecoder, SampleConversionTable) {
    const struct { float in; int16_t out; } cases[] = {
        {1.5f, 32767}, {-1.0f, -32767}, {-3.0f, -32767}, {0.99999f, 32766}, {-0.5f, -16383},
        {0.25f, 8191}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(OggStreamDecoder::ToPcm16(c.in), c.out) << c.in;
}

// libvorbisfile's decode through the same conversion: the reference.
std::vector<int16_t> Reference(const std::string& path, int& channels, long& rate) {
    std::vector<int16_t> out;
    OggVorbis_File vf;
    // A failed open returns an empty vector and leaves channels and rate as they were; the caller
    // asserts that the result is not empty.
    if (ov_fopen(path.c_str(), &vf) != 0) return out;
    channels = ov_info(&vf, -1)->channels;
    rate = ov_info(&vf, -1)->rate;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        long n = ov_read_float(&vf, &pcm, 1024, &section);
        // Zero is the end of the stream and a negative value an error or a gap; both stop the
        // loop.
        if (n <= 0) break;
        // libvorbisfile gives one array per channel; frames outside and channels inside put the
        // samples in the interleaved order that Read uses.
        for (long f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c) out.push_back(OggStreamDecoder::ToPcm16(pcm[c][f]));
    }
    ov_clear(&vf);
    return out;
}

// Everything the decoder gives, read in pieces of `piece` bytes.
std::vector<int16_t> DecodeAll(OggStreamDecoder& d, int piece) {
    std::vector<int16_t> out;
    std::vector<uint8_t> buf(static_cast<size_t>(piece));
    // The bound makes a decoder that does not report its end fail a comparison instead of hanging
    // the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        int n = d.Read(buf.data(), piece);
        if (n <= 0) break;
        for (int i = 0; i + 1 < n; i += 2)
            out.push_back(static_cast<int16_t>(buf[size_t(i)] | (buf[size_t(i) + 1] << 8)));
    }
    return out;
}

struct Fixture {
    const char* what;
    mkdata::TuneDesc tune;
};

// Tests also pick entries by index: 0 must stay stereo, because the whole-frame test counts 4
// bytes a frame. The shortest tune is 0.01 s * 44100 = 441 frames.
const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> f = {
        {"stereo 44100 (the sample)", {2, 44100, 3.0, 0x6d757369, 0.4f}},
        {"mono", {1, 44100, 1.0, 0x1234, 0.4f}},
        {"22050 Hz", {2, 22050, 1.0, 0x2205, 0.3f}},
        {"shorter than the prefill", {2, 44100, 0.01, 0x51, 0.4f}},
    };
    return f;
}

TEST(OggStreamDecoder, DecodesExactlyAsLibvorbisfileAndCloseToAnIndependentDecoder) {
    for (const Fixture& fx : Fixtures()) {
        SCOPED_TRACE(fx.what);
        TempDataDir dir("oggdecode");
        const std::string bytes = mkdata::EncodeTune(fx.tune);
        ASSERT_FALSE(bytes.empty());
        dir.write("music/tune.ogg", bytes);
        int refChannels = 0;
        long refRate = 0;
        const std::vector<int16_t> ref = Reference((dir.path() / "music/tune.ogg").string(), refChannels, refRate);
        ASSERT_FALSE(ref.empty());

        FileStream s;
        ASSERT_TRUE(s.Open("music\\tune.ogg", "rb"));
        // The decoder gets a pointer to the stream, so the stream is declared first and destroyed
        // after it.
        OggStreamDecoder d(&s);
        ASSERT_TRUE(d.Initialised()) << d.Failure();
        EXPECT_EQ(d.Channels(), fx.tune.channels);
        EXPECT_EQ(d.Rate(), fx.tune.rate);
        // An odd piece size: whole frames only, never a split sample.
        const std::vector<int16_t> got = DecodeAll(d, 4099);
        ASSERT_EQ(got.size(), ref.size());
        EXPECT_TRUE(got == ref);
        EXPECT_TRUE(d.AtEnd());
        uint8_t untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(d.Read(untouched, 8), 0) << "at the end nothing is written";
        EXPECT_EQ(untouched[0], 9);

        // After a rewind the same samples again.
        EXPECT_TRUE(d.Rewind());
        EXPECT_FALSE(d.AtEnd());
        // 1000 bytes are 250 stereo or 500 mono frames, so this also shows that the samples do not
        // depend on the piece size.
        EXPECT_TRUE(DecodeAll(d, 1000) == ref);

        // The independent decoder: the same length, close in value.
        int ch = 0, rate = 0;
        short* stb = nullptr;
        int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &ch, &rate, &stb);
        ASSERT_GT(frames, 0);
        EXPECT_EQ(static_cast<size_t>(frames) * static_cast<size_t>(ch), got.size());
        double sum = 0;
        size_t n = std::min(got.size(), static_cast<size_t>(frames) * ch);
        for (size_t i = 0; i < n; ++i) sum += std::pow(double(got[i]) - stb[i], 2);
        std::free(stb);
        // The root mean square difference, in steps of the 16-bit range. Two decoders may round
        // differently, so equality is not asked for here.
        EXPECT_LT(std::sqrt(sum / double(n)), 2.0);
    }
}

TEST(OggStreamDecoder, ReadWritesWholeFramesOnly) {
    TempDataDir dir("oggdecode");
    dir.write("t.ogg", mkdata::EncodeTune(Fixtures()[0].tune));
    FileStream s;
    ASSERT_TRUE(s.Open("t.ogg", "rb"));
    OggStreamDecoder d(&s);
    ASSERT_TRUE(d.Initialised());
    uint8_t buf[8];
    // The fill pattern shows whether Read touches bytes beyond the frames it reports.
    std::memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(d.Read(buf, 7), 4) << "7 bytes of a stereo stream: one frame";
    EXPECT_EQ(buf[4], 0xAB);
    EXPECT_EQ(d.Read(buf, 3), 0) << "less than a frame";
}

TEST(OggStreamDecoder, RefusedFilesTable) {
    const std::string good = mkdata::EncodeTune(Fixtures()[1].tune);
    // The header pages end where the first audio page starts: find the third
    // page start ("OggS" marks each page).
    std::vector<size_t> pages;
    for (size_t i = good.find("OggS"); i != std::string::npos; i = good.find("OggS", i + 1)) pages.push_back(i);
    ASSERT_GE(pages.size(), 3u);
    // The setup header overwritten in its middle, the page's checksum made
    // right again so that the page itself is accepted.
    std::string corruptSetup = good;
    {
        auto* head = reinterpret_cast<unsigned char*>(corruptSetup.data() + pages[1]);
        ogg_page pg;
        pg.header = head;
        // An Ogg page header is 27 fixed bytes plus one length byte per segment, with the segment
        // count in byte 26: 30 segments make a header of 57 bytes.
        pg.header_len = 27 + head[26];
        pg.body = head + pg.header_len;
        pg.body_len = static_cast<long>(pages[2] - pages[1]) - pg.header_len;
        std::memset(pg.body + pg.body_len / 2, 0xFF, 64);
        // Writes the new checksum through pg.header into corruptSetup itself. Without it the page
        // would fail its own check and the damaged setup header would not be what is tested.
        ogg_page_checksum_set(&pg);
    }
    const struct { const char* what; std::string bytes; } cases[] = {
        {"empty file", ""},
        {"not Ogg", std::string(5000, 'x')},
        {"ends inside its headers", good.substr(0, pages[1] + 40)},
        {"only the first page", good.substr(0, pages[1])},
        {"corrupt setup header", corruptSetup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataDir dir("oggdecode");
        dir.write("bad.ogg", c.bytes);
        FileStream s;
        // Opening must succeed even for the empty file: the refusal has to come from the decoder,
        // not from the stream.
        ASSERT_TRUE(s.Open("bad.ogg", "rb"));
        OggStreamDecoder d(&s);
        EXPECT_FALSE(d.Initialised());
        EXPECT_STRNE(d.Failure(), "");
        EXPECT_TRUE(d.AtEnd());
        uint8_t buf[16] = {};
        EXPECT_EQ(d.Read(buf, 16), 0);
        EXPECT_LE(s.Tell(), static_cast<int64_t>(c.bytes.size()));
    }
}

// The granule position (frames decoded by the page's end) of the page at `at`.
int64_t Granule(const std::string& bytes, size_t at) {
    // The field is 8 bytes, low byte first, at offset 6 of the page, so the loop starts at the
    // high byte: 44 AC followed by six zeros gives 0xAC44 = 44100.
    int64_t g = 0;
    for (int i = 7; i >= 0; --i) g = (g << 8) | static_cast<uint8_t>(bytes[at + 6 + size_t(i)]);
    return g;
}

TEST(OggStreamDecoder, GarbageInsideTheAudioLosesAPieceAndNeverRepeats) {
    const mkdata::TuneDesc tune = Fixtures()[0].tune;
    const std::string clean = mkdata::EncodeTune(tune);
    std::vector<size_t> pages;
    for (size_t i = clean.find("OggS"); i != std::string::npos; i = clean.find("OggS", i + 1)) pages.push_back(i);
    // With six pages k is 3, so page k - 1 = 2 already holds audio and page k + 1 exists.
    ASSERT_GE(pages.size(), 6u);
    const size_t k = pages.size() / 2;
    std::string damaged = clean;
    uint32_t r = 12345;
    for (size_t i = 0; i < 200; ++i) {
        r = r * 1103515245u + 12345u;
        // The first 40 bytes of the page stay, so its marker is still found, but the checksum is
        // not renewed and no longer fits the body.
        damaged[pages[k] + 40 + i] = static_cast<char>(r >> 16);
    }
    auto decode = [](const std::string& bytes) {
        TempDataDir dir("oggdecode");
        dir.write("t.ogg", bytes);
        FileStream s;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a lambda that
        // returns a value.
        EXPECT_TRUE(s.Open("t.ogg", "rb"));
        OggStreamDecoder d(&s);
        EXPECT_TRUE(d.Initialised());
        return DecodeAll(d, 4096);
    };
    const std::vector<int16_t> c = decode(clean), d = decode(damaged);
    ASSERT_LT(d.size(), c.size()) << "the damaged page's audio is lost";
    const size_t ch = size_t(tune.channels);
    const size_t before = size_t(Granule(clean, pages[k - 1])) * ch;
    // The samples after the end of page k + 1, counted from the end of the stream because the loss
    // shifts the positions in the damaged decode. Vorbis overlaps neighbouring packets, so the
    // first packet after a gap gives no output by itself.
    const size_t after = c.size() - size_t(Granule(clean, pages[k + 1])) * ch;
    ASSERT_GT(before, 0u);
    ASSERT_GT(after, 0u);
    EXPECT_TRUE(std::equal(c.begin(), c.begin() + std::ptrdiff_t(before), d.begin()))
        << "before the damaged page the clean decode";
    EXPECT_TRUE(std::equal(c.end() - std::ptrdiff_t(after), c.end(), d.end() - std::ptrdiff_t(after)))
        << "from the second packet after it the clean decode again";
}

}  // namespace
