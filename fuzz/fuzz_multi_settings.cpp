// Random bytes as "scripts\sp.bin" and "scripts\pp.bin" (any length): the
// readers stay inside their records, names end inside their fields, class
// and face stay inside their tables, and what is written reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/MultiSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ServerSettings s;
    DecodeServerSettings(data, size, s);
    if (std::memchr(s.serverName, 0, sizeof s.serverName) == nullptr) std::abort();
    if (std::memchr(s.mapName, 0, sizeof s.mapName) == nullptr) std::abort();
    uint8_t sb[kServerSettingsBytes];
    EncodeServerSettings(s, sb);
    ServerSettings s2;
    DecodeServerSettings(sb, sizeof sb, s2);
    if (std::strcmp(s.serverName, s2.serverName) != 0 || std::strcmp(s.mapName, s2.mapName) != 0 ||
        s.fragLimit != s2.fragLimit || s.timeLimit != s2.timeLimit || s.host != s2.host)
        std::abort();

    MultiPlayerInfo p;
    DecodeMultiPlayerInfo(data, size, p);
    if (p.soldier < 0 || p.soldier > 9 || p.face < 0 || p.face > 25) std::abort();
    if (std::memchr(p.playerName, 0, sizeof p.playerName) == nullptr ||
        std::memchr(p.animName, 0, sizeof p.animName) == nullptr)
        std::abort();
    uint8_t pb[kMultiPlayerInfoBytes];
    EncodeMultiPlayerInfo(p, pb);
    MultiPlayerInfo p2;
    DecodeMultiPlayerInfo(pb, sizeof pb, p2);
    if (std::strcmp(p.playerName, p2.playerName) != 0 || p.soldier != p2.soldier || p.face != p2.face ||
        p.stance != p2.stance || p.frags != p2.frags)
        std::abort();
    return 0;
}
