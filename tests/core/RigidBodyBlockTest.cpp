// The rigid body's save block as bytes: every field at its offset, the walk
// by the block's own counts, and the refusal of counts a file cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console/Console.h"
#include "core/engine/RigidBodyBlock.h"
#include "tests/support/ByteFiles.h"

namespace {

// A box body's block: 8 weld entries, 8 particles, 28 sticks, 12 faces, with
// a distinct value in every field.
RigidBodyBlock BoxBlock() {
    // Neighbouring fields get different values, so two of them written in swapped order show up in
    // the offset test.
    RigidBodyBlock b;
    b.built = 1, b.awake = 2, b.awakeSeconds = 3.5f, b.sleepWhenStill = 4, b.accumulator = 0.0125f;
    b.shape = 1, b.updateCount = 77, b.bodySize = 39.96f;
    for (int i = 0; i < 8; ++i) {
        // Counts down, so the first and last entries (7 and 0) also prove the order of the table.
        b.weld.push_back(7 - i);
        RigidParticle p;
        // Each component is its own function of the index. Particle 2 gets pos.y 2.25, prev.z -2 -
        // 2 = -4, start.y 2 * 5 = 10 and rest.z 302, which are the values the offset test looks
        // up.
        const float f = float(i);
        p.pos = {f, f + 0.25f, f + 0.5f}, p.prev = {-f, -f - 1, -f - 2};
        p.start = {f * 3, f * 5, f * 7}, p.rest = {f + 100, f + 200, f + 300};
        b.particles.push_back(p);
    }
    for (int i = 0; i < 28; ++i) {
        RigidStick s;
        // The rest of the stick keeps what RigidStick starts with; the offset test expects the
        // word after b to be 0.
        s.a = i, s.b = 100 + i, s.restSq = 1000.0f + float(i);
        b.sticks.push_back(s);
    }
    for (int i = 0; i < 12; ++i) b.faces.push_back(RigidFace{{i, i + 20, i + 40}});
    b.extentMin = {-1, -2, -3}, b.extentMax = {4, 5, 6};
    b.params.m_iShape = 1, b.params.m_fGravity = 0.5f, b.params.m_fSleepFactor = 0.125f;
    b.params.m_bCollideWithPlayer = 0;
    b.centre = {11, 12, 13}, b.restA = {21, 22, 23}, b.restB = {31, 32, 33};
    b.initial = {0.1f, 0.2f, 0.3f, 0.9f};
    b.ref[0] = 5, b.ref[1] = 6;
    return b;
}

// Writes through a real stream, so the tests see exactly what would reach a save file.
std::vector<uint8_t> Bytes(const RigidBodyBlock& b) {
    return testsupport::BytesWrittenBy([&](FILE* f) { return WriteRigidBodyBlock(f, b); });
}
// The caller owns the stream and has to fclose it.
FILE* FileOf(const std::vector<uint8_t>& bytes) { return testsupport::TempFileOf(bytes); }

// Copies instead of casting a pointer, because fields are packed without alignment: awakeSeconds
// is a float at offset 2. There is no bounds check, so the size must be asserted first.
template <class T> T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Overwrites in place and keeps the size, so a changed count disagrees with the bytes behind it.
template <class T> void Put(std::vector<uint8_t>& bytes, size_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

std::string Newest() { return Console::Line(Console::kScrollLines - 1); }

// Offsets of the four counts in a box block.
constexpr size_t kWeldCount = 23;
// Each offset is the previous one plus its 4-byte count and its table: 23, then 59, 447, 1235 and
// 1383. They hold only for the table sizes BoxBlock uses.
constexpr size_t kParticleCount = kWeldCount + 4 + 8 * 4;
constexpr size_t kStickCount = kParticleCount + 4 + 8 * 48;
constexpr size_t kFaceCount = kStickCount + 4 + 28 * 28;
constexpr size_t kExtents = kFaceCount + 4 + 12 * 12;

}  // namespace

TEST(RigidBodyBlock, BoxBlockHasEveryFieldAtItsOffset) {
    const std::vector<uint8_t> b = Bytes(BoxBlock());
    // Fatal, because the reads below trust the size. 155 fixed bytes plus 32 of welds, 384 of
    // particles, 784 of sticks and 144 of faces make 1499.
    ASSERT_EQ(b.size(), 1499u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(At<float>(b, 2), 3.5f);
    EXPECT_EQ(b[6], 4);
    EXPECT_EQ(At<float>(b, 7), 0.0125f);
    EXPECT_EQ(At<int32_t>(b, 11), 1);
    EXPECT_EQ(At<int32_t>(b, 15), 77);
    EXPECT_EQ(At<float>(b, 19), 39.96f);
    EXPECT_EQ(At<int32_t>(b, kWeldCount), 8);
    EXPECT_EQ(At<int32_t>(b, kWeldCount + 4), 7);
    EXPECT_EQ(At<int32_t>(b, kWeldCount + 4 + 7 * 4), 0);
    EXPECT_EQ(At<int32_t>(b, kParticleCount), 8);
    // Particle 2: position, previous, start, rest offset.
    const size_t p2 = kParticleCount + 4 + 2 * 48;
    EXPECT_EQ(At<float>(b, p2 + 4), 2.25f);
    EXPECT_EQ(At<float>(b, p2 + 12 + 8), -4.0f);
    EXPECT_EQ(At<float>(b, p2 + 24 + 4), 10.0f);
    EXPECT_EQ(At<float>(b, p2 + 36 + 8), 302.0f);
    EXPECT_EQ(At<int32_t>(b, kStickCount), 28);
    const size_t s3 = kStickCount + 4 + 3 * 28;
    EXPECT_EQ(At<int32_t>(b, s3), 3);
    EXPECT_EQ(At<int32_t>(b, s3 + 4), 103);
    EXPECT_EQ(At<int32_t>(b, s3 + 8), 0);
    EXPECT_EQ(At<float>(b, s3 + 12), 1003.0f);
    EXPECT_EQ(At<int32_t>(b, kFaceCount), 12);
    // The third index of face 11, the last one: 11 + 40 = 51.
    EXPECT_EQ(At<int32_t>(b, kFaceCount + 4 + 11 * 12 + 8), 51);
    EXPECT_EQ(At<float>(b, kExtents + 8), -3.0f);
    EXPECT_EQ(At<float>(b, kExtents + 12), 4.0f);
    const size_t params = kExtents + 24;
    EXPECT_EQ(At<int32_t>(b, params), 1);
    EXPECT_EQ(At<float>(b, params + 4), 0.5f);
    EXPECT_EQ(At<float>(b, params + 24), 0.125f);
    EXPECT_EQ(b[params + 28], 0);
    // The parameters take 32 bytes although the flag checked at 28 is one byte, so the next vector
    // starts at 32.
    const size_t words = params + 32;
    EXPECT_EQ(At<float>(b, words + 4), 12.0f);
    EXPECT_EQ(At<float>(b, words + 12 + 8), 23.0f);
    EXPECT_EQ(At<float>(b, words + 24), 31.0f);
    EXPECT_EQ(At<float>(b, words + 36), 0.1f);
    EXPECT_EQ(At<float>(b, words + 48), 0.9f);
    EXPECT_EQ(At<int32_t>(b, words + 52), 5);
    EXPECT_EQ(At<int32_t>(b, words + 56), 6);
}

TEST(RigidBodyBlock, ReadAndSkipWalkTheBlockAndStopJustPastIt) {
    std::vector<uint8_t> bytes = Bytes(BoxBlock());
    const size_t size = bytes.size();
    bytes.push_back(0xA5);  // what follows the block
    FILE* f = FileOf(bytes);
    RigidBodyBlock back;
    ASSERT_TRUE(ReadRigidBodyBlock(f, back));
    EXPECT_EQ(std::ftell(f), long(size));
    // Compared as written bytes, which covers every field the writer puts out, including those the
    // offset test does not look at.
    EXPECT_EQ(Bytes(back), Bytes(BoxBlock()));
    // Skipping starts from the same point and must end where reading did, or whatever follows in a
    // save would be misread.
    std::rewind(f);
    ASSERT_TRUE(SkipRigidBodyBlock(f));
    EXPECT_EQ(std::fgetc(f), 0xA5);
    std::fclose(f);

    // Empty tables (a body saved unbuilt) walk just as well.
    std::vector<uint8_t> empty = Bytes(RigidBodyBlock{});
    // With all four counts at zero only the fixed part and the counts themselves remain.
    EXPECT_EQ(empty.size(), size_t(RigidBodyBlock::kFixedSize));
    f = FileOf(empty);
    EXPECT_TRUE(SkipRigidBodyBlock(f));
    EXPECT_EQ(std::ftell(f), long(RigidBodyBlock::kFixedSize));
    std::fclose(f);
}

TEST(RigidBodyBlock, EveryTruncationFails) {
    const std::vector<uint8_t> bytes = Bytes(BoxBlock());
    // Cuts at every length from 0 to 1498, so the end falls inside each field, count and table
    // once.
    for (size_t n = 0; n < bytes.size(); ++n) {
        FILE* f = FileOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        EXPECT_FALSE(SkipRigidBodyBlock(f)) << "cut at " << n;
        std::fclose(f);
    }
    EXPECT_FALSE(SkipRigidBodyBlock(nullptr));
}

TEST(RigidBodyBlock, CountsTheFileCannotHoldAreRefusedByName) {
    struct Case {
        size_t offset;
        int32_t count;
        const char* line;
    };
    // After the particle count of a box block stand 8 * 48 + 1,032 bytes:
    // 29 particles would fit the bytes, 30 would not.
    const size_t afterParticles = 1499 - kParticleCount - 4;
    // 1499 - 59 - 4 leaves 1436 bytes. 29 particles need 1392 of them and 30 would need 1440, so
    // these are the two sides of the limit.
    ASSERT_EQ(afterParticles / 48, 29u);
    const Case cases[] = {
        {kWeldCount, -1, "bad weld table count -1"},
        {kParticleCount, -8, "bad particle count -8"},
        {kParticleCount, 30, "bad particle count 30"},
        {kStickCount, 0x7fffffff, "bad stick count 2147483647"},
        {kFaceCount, 90, "bad face count 90"},
        {kFaceCount, int32_t(0x80000000u), "bad face count -2147483648"},
    };
    // The extreme counts also guard the size arithmetic. In 32 bits 0x7fffffff * 28 would wrap to
    // -28 and 0x80000000 * 12 to 0, and both would look as if they fitted.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Bytes(BoxBlock());
        Put(bytes, c.offset, c.count);
        // Cleared for each case, so the newest line can't be left over from the case before.
        Console::Reset();
        FILE* f = FileOf(bytes);
        RigidBodyBlock back;
        EXPECT_FALSE(ReadRigidBodyBlock(f, back)) << c.line;
        EXPECT_EQ(Newest(), std::string("* Rigid Body Verlet * save block: ") + c.line);
        std::fclose(f);
    }
    // 29 particles pass the count check; the walk then fails further on.
    std::vector<uint8_t> bytes = Bytes(BoxBlock());
    // 29 particles use up 1392 of the 1436 bytes. The 44 left are fewer than the remaining counts
    // and fixed fields need, so the walk has to fail whatever it reads as the stick count.
    Put(bytes, kParticleCount, int32_t(29));
    Console::Reset();
    FILE* f = FileOf(bytes);
    EXPECT_FALSE(SkipRigidBodyBlock(f));
    EXPECT_EQ(Newest().find("bad particle count"), std::string::npos) << Newest();
    std::fclose(f);
}
