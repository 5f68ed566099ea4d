// "scripts\sp.bin" and "scripts\pp.bin" against hand-built bytes: every field
// at its offset, short, long and damaged files, and the class and face limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "player/MultiSettings.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDataDir;

void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void PutF(std::string& b, size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Put32(b, at, u);
}
void PutText(std::string& b, size_t at, const char* s) { std::memcpy(&b[at], s, std::strlen(s) + 1); }

// An sp.bin with a distinct value in every field.
std::string ServerBytes() {
    std::string b(204, '\0');
    PutText(b, 0, "Night Yard");
    Put32(b, 64, 25);
    Put32(b, 68, 0xFFFFFFF9u);  // -7: the reader does not judge the limits
    PutText(b, 72, "worlds\\multip04.w");
    b[200] = 1;
    return b;
}

// A pp.bin with a distinct value in every field, the ignored ones included.
std::string ProfileBytes() {
    std::string b(276, '\0');
    b[0] = 1;
    b[1] = 2;
    b[2] = 3;
    Put32(b, 4, 0x11223344u);
    Put32(b, 8, 0xAAAAAAAAu);   // not used
    PutText(b, 12, "Kestrel");
    Put32(b, 44, 7);
    Put32(b, 48, 19);
    Put32(b, 52, 0xBBBBBBBBu);  // body reference
    for (int i = 0; i < 3; ++i) PutF(b, 56 + 4 * i, 1.5f + i);
    PutF(b, 68, 0.25f);
    for (int i = 0; i < 3; ++i) PutF(b, 72 + 4 * i, -4.0f - i);
    Put32(b, 84, 0xCCCCCCCCu);  // not used
    for (int i = 0; i < 4; ++i) PutF(b, 88 + 4 * i, 0.1f * (i + 1));
    for (int i = 0; i < 9; ++i) PutF(b, 104 + 4 * i, 10.0f * (i + 1));
    Put32(b, 140, 13);
    Put32(b, 144, 4);
    Put32(b, 148, 0xDDDDDDDDu);  // weapon object reference
    PutText(b, 152, "reka_prawa");
    PutText(b, 184, "blik_mp40");
    b[216] = 1;
    b[217] = 0;
    PutText(b, 218, "biegnie_mp40");
    Put32(b, 252, 31);
    Put32(b, 256, 9);
    for (int i = 0; i < 3; ++i) PutF(b, 260 + 4 * i, 100.0f + i);
    PutF(b, 272, -0.5f);
    return b;
}

std::string Encoded(const ServerSettings& s) {
    uint8_t out[kServerSettingsBytes];
    EncodeServerSettings(s, out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

TEST(MultiSettings, ServerFileFieldsAndRoundTrip) {
    TempDataDir dir("sp");
    dir.write("scripts/sp.bin", ServerBytes());
    ServerSettings s;
    ASSERT_TRUE(ReadServerSettingsFile("scripts\\sp.bin", s));
    EXPECT_STREQ(s.serverName, "Night Yard");
    EXPECT_EQ(s.fragLimit, 25);
    EXPECT_EQ(s.timeLimit, -7);
    EXPECT_STREQ(s.mapName, "worlds\\multip04.w");
    EXPECT_EQ(s.host, 1);
    ASSERT_TRUE(WriteServerSettingsFile("scripts\\sp2.bin", s));
    EXPECT_EQ(dir.read("scripts/sp2.bin"), ServerBytes());
}

TEST(MultiSettings, ProfileFileFieldsAndRoundTrip) {
    TempDataDir dir("pp");
    dir.write("scripts/pp.bin", ProfileBytes());
    MultiPlayerInfo p;
    ASSERT_TRUE(ReadMultiPlayerInfoFile("scripts\\pp.bin", p));
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.introduced, 2);
    EXPECT_EQ(p.spawned, 3);
    EXPECT_EQ(p.playerId, 0x11223344u);
    EXPECT_STREQ(p.playerName, "Kestrel");
    EXPECT_EQ(p.soldier, 7);
    EXPECT_EQ(p.face, 19);
    EXPECT_FLOAT_EQ(p.netPos[2], 3.5f);
    EXPECT_FLOAT_EQ(p.yaw, 0.25f);
    EXPECT_FLOAT_EQ(p.shownPos[1], -5.0f);
    EXPECT_FLOAT_EQ(p.orientQuat[3], 0.4f);
    EXPECT_FLOAT_EQ(p.orientAxes[8], 90.0f);
    EXPECT_EQ(p.stance, 13);
    EXPECT_EQ(p.weapon, 4);
    EXPECT_STREQ(p.weaponSocket, "reka_prawa");
    EXPECT_STREQ(p.muzzleSocket, "blik_mp40");
    EXPECT_EQ(p.animChanged, 1);
    EXPECT_EQ(p.weaponChanged, 0);
    EXPECT_STREQ(p.animName, "biegnie_mp40");
    EXPECT_EQ(p.frags, 31);
    EXPECT_EQ(p.deaths, 9);
    EXPECT_FLOAT_EQ(p.weaponPos[0], 100.0f);
    EXPECT_FLOAT_EQ(p.pitch, -0.5f);

    // Written back: the same bytes, except the references and unused words.
    std::string want = ProfileBytes();
    for (size_t at : {size_t{8}, size_t{52}, size_t{84}, size_t{148}}) Put32(want, at, 0);
    ASSERT_TRUE(WriteMultiPlayerInfoFile("scripts\\pp.bin", p));
    EXPECT_EQ(dir.read("scripts/pp.bin"), want);
}

TEST(MultiSettings, ShortFilesReadFFForEachMissingByte) {
    // 100 bytes of pp.bin: class and face still in the file, stance onwards not.
    MultiPlayerInfo p;
    std::string b = ProfileBytes();
    DecodeMultiPlayerInfo(reinterpret_cast<const uint8_t*>(b.data()), 100, p);
    EXPECT_EQ(p.soldier, 7);
    EXPECT_EQ(p.face, 19);
    EXPECT_FLOAT_EQ(p.orientQuat[2], 0.3f);           // bytes 96..99, the last ones read
    EXPECT_TRUE(std::isnan(p.orientQuat[3]));         // 0xFFFFFFFF
    EXPECT_EQ(p.stance, -1);
    EXPECT_EQ(p.frags, -1);
    EXPECT_EQ(p.weaponSocket[0], '\xFF');
    EXPECT_EQ(p.weaponSocket[31], '\0');              // the field's last byte ends it

    // 46 bytes: the class is half read and the face not at all; both are -1
    // or worse, and count as 0.
    DecodeMultiPlayerInfo(reinterpret_cast<const uint8_t*>(b.data()), 46, p);
    EXPECT_EQ(p.soldier, 0);
    EXPECT_EQ(p.face, 0);
    EXPECT_STREQ(p.playerName, "Kestrel");

    // 70 bytes of sp.bin: the time limit's upper half is missing.
    ServerSettings s;
    b = ServerBytes();
    Put32(b, 68, 0x00000102u);
    DecodeServerSettings(reinterpret_cast<const uint8_t*>(b.data()), 70, s);
    EXPECT_EQ(s.fragLimit, 25);
    EXPECT_EQ(static_cast<uint32_t>(s.timeLimit), 0xFFFF0102u);
    EXPECT_EQ(s.host, 0xFF);
    EXPECT_EQ(std::strlen(s.mapName), 127u);
}

TEST(MultiSettings, ClassAndFaceStayInsideTheirTables) {
    struct Case { int32_t soldier, face, wantSoldier, wantFace; };
    const Case cases[] = {
        {-5, -1, 0, 0}, {0, 0, 0, 0}, {9, 25, 9, 25}, {10, 26, 9, 25},
        {3, 24, 3, 24}, {INT32_MIN, INT32_MAX, 0, 25},
    };
    for (const Case& c : cases) {
        std::string b = ProfileBytes();
        Put32(b, 44, static_cast<uint32_t>(c.soldier));
        Put32(b, 48, static_cast<uint32_t>(c.face));
        MultiPlayerInfo p;
        DecodeMultiPlayerInfo(reinterpret_cast<const uint8_t*>(b.data()), b.size(), p);
        EXPECT_EQ(p.soldier, c.wantSoldier) << c.soldier;
        EXPECT_EQ(p.face, c.wantFace) << c.face;
    }
}

TEST(MultiSettings, NamesEndAtTheirFieldsLastByte) {
    std::string b(204, 'N');
    ServerSettings s;
    DecodeServerSettings(reinterpret_cast<const uint8_t*>(b.data()), b.size(), s);
    EXPECT_EQ(std::string(s.serverName), std::string(63, 'N'));
    EXPECT_EQ(std::string(s.mapName), std::string(127, 'N'));
    // Written back, the name still ends inside its field.
    const std::string out = Encoded(s);
    EXPECT_EQ(out[63], '\0');
    EXPECT_EQ(out[62], 'N');
    EXPECT_EQ(out[199], '\0');
}

TEST(MultiSettings, MissingLongAndGarbageFiles) {
    TempDataDir dir("ppbad");
    MultiPlayerInfo p;
    std::strcpy(p.playerName, "Keep");
    p.face = 12;
    EXPECT_FALSE(ReadMultiPlayerInfoFile("scripts\\pp.bin", p));  // missing: unchanged
    EXPECT_STREQ(p.playerName, "Keep");
    EXPECT_EQ(p.face, 12);

    // A long file loads its first 276 bytes, with a line.
    dir.write("scripts/pp.bin", ProfileBytes() + std::string(5000, '\x7F'));
    ASSERT_TRUE(ReadMultiPlayerInfoFile("scripts\\pp.bin", p));
    EXPECT_STREQ(p.playerName, "Kestrel");
    EXPECT_EQ(p.deaths, 9);
    EXPECT_NE(dir.read("!error.txt").find("scripts\\pp.bin holds 5276 bytes"), std::string::npos);

    // Garbage of every byte value: still within the limits.
    std::string g(276, '\0');
    for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<char>(i * 37 + 11);
    dir.write("scripts/sp.bin", g.substr(0, 150));
    ServerSettings s;
    ASSERT_TRUE(ReadServerSettingsFile("scripts\\sp.bin", s));
    EXPECT_LT(std::strlen(s.mapName), sizeof s.mapName);
    DecodeMultiPlayerInfo(reinterpret_cast<const uint8_t*>(g.data()), g.size(), p);
    EXPECT_GE(p.soldier, 0);
    EXPECT_LE(p.face, 25);
}

TEST(MultiSettings, UnwritableFileIsReported) {
    TempDataDir dir("ppro");
    std::filesystem::create_directories(dir.path() / "scripts" / "pp.bin");  // a folder in the way
    EXPECT_FALSE(WriteMultiPlayerInfoFile("scripts\\pp.bin", MultiPlayerInfo{}));
    EXPECT_NE(dir.read("!error.txt").find("Cannot write scripts\\pp.bin"), std::string::npos);
}

}  // namespace
