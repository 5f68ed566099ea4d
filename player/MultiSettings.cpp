/*
 * Converts the server settings and the player profile between their structs and fixed-size
 * little-endian records, and moves those records to and from files. Saving encodes into a local
 * array through Writer and hands it to WriteWhole. Loading goes through ReadWhole, NoteSize and a
 * decoder, whose Reader fills in for bytes the file lacks. The offsets are written out in both the
 * encoder and the decoder of a record, so a field that moves must move in both.
 */
#include "player/MultiSettings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "platform/fs/FileSystem.h"

namespace {

// Writes fields at increasing offsets into a zeroed record.
class Writer {
public:
    // Clearing first gives the gaps between fields a fixed value, such as bytes 3 and 8 to 11 of
    // the profile. The size is not kept, so every offset passed later must lie inside the record.
    Writer(uint8_t* out, size_t size) : m_out(out) { std::memset(out, 0, size); }
    void U8(size_t at, uint8_t v) { m_out[at] = v; }
    void U32(size_t at, uint32_t v) {
        // Shifting the bytes out makes the file independent of the host: 0x11223344 is stored as
        // 44 33 22 11.
        for (int i = 0; i < 4; ++i) m_out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void I32(size_t at, int32_t v) { U32(at, static_cast<uint32_t>(v)); }
    void F32(size_t at, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(at, u);
    }
    void Floats(size_t at, const float* v, int n) {
        for (int i = 0; i < n; ++i) F32(at + 4 * i, v[i]);
    }
    template <size_t N>
    void Name(size_t at, const char (&v)[N]) {
        // Copies the whole array, including what follows the terminator. Its length comes from the
        // struct, so resizing a name there changes how many bytes it covers here and can run into
        // the next field.
        std::memcpy(m_out + at, v, N);
        m_out[at + N - 1] = 0;
    }

private:
    uint8_t* m_out;
};

// Reads fields from a record of which only `size` bytes exist: every byte
// past them reads 0xFF, the end-of-file value.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    // The bounds check comes before the access, so an empty file works even if its vector has a
    // null data pointer.
    uint8_t U8(size_t at) const { return at < m_size ? m_bytes[at] : 0xFF; }
    uint32_t U32(size_t at) const {
        // A number cut off by the end of the file mixes both sources: if only the bytes 05 00
        // exist, the result is 0xFFFF0005.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8(at + i)) << (8 * i);
        return v;
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    float F32(size_t at) const {
        // A float that is missing entirely has all bits set, which is a NaN.
        const uint32_t u = U32(at);
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    void Floats(size_t at, float* v, int n) const {
        for (int i = 0; i < n; ++i) v[i] = F32(at + 4 * i);
    }
    template <size_t N>
    void Name(size_t at, char (&v)[N]) const {
        for (size_t i = 0; i < N; ++i) v[i] = static_cast<char>(U8(at + i));
        v[N - 1] = 0;  // the field's last byte always ends the name
    }

private:
    const uint8_t* m_bytes;
    size_t m_size;
};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Reads the whole file; false when it does not open.
bool ReadWhole(const char* path, std::vector<uint8_t>& bytes) {
    // An empty file counts as read: the result is true with no bytes, and the decoder then sees
    // 0xFF throughout.
    FILE* f = pfs::Open(path, "rb");
    if (!f) return false;
    uint8_t chunk[4096];
    size_t n;
    // Far more than either record: enough to tell a long file, never all of a huge one.
    while (bytes.size() < (1u << 20) && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

// Only reports; decoding goes on either way. For a very large file the number is what ReadWhole
// took in before its limit, not the file's real size.
void NoteSize(const char* path, size_t got, size_t want) {
    if (got == want) return;
    const std::string line = std::string(path) + " holds " + std::to_string(got) + " bytes, not " +
                             std::to_string(want) + (got < want ? ": missing bytes read as 0xFF" : ": the rest is ignored");
    WriteLog(line.c_str());
}

bool WriteWhole(const char* path, const uint8_t* bytes, size_t size) {
    FILE* f = pfs::Open(path, "wb");
    bool ok = f && std::fwrite(bytes, 1, size, f) == size;
    // Buffered bytes may reach the disk only on closing, so a failure there also counts as a
    // failed write.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) WriteLog((std::string("Cannot write ") + path).c_str());
    return ok;
}

}  // namespace

// The last field is the single byte at 200; bytes 201 to 203 stay zero and fill the record up to
// 204.
void EncodeServerSettings(const ServerSettings& in, uint8_t (&out)[kServerSettingsBytes]) {
    Writer w(out, sizeof out);
    w.Name(0, in.serverName);
    w.I32(64, in.fragLimit);
    w.I32(68, in.timeLimit);
    w.Name(72, in.mapName);
    w.U8(200, in.host);
}

void DecodeServerSettings(const uint8_t* bytes, size_t size, ServerSettings& out) {
    const Reader r(bytes, size);
    r.Name(0, out.serverName);
    out.fragLimit = r.I32(64);
    out.timeLimit = r.I32(68);
    r.Name(72, out.mapName);
    out.host = r.U8(200);
}

void EncodeMultiPlayerInfo(const MultiPlayerInfo& in, uint8_t (&out)[kMultiPlayerInfoBytes]) {
    Writer w(out, sizeof out);
    w.U8(0, in.active);
    w.U8(1, in.introduced);
    w.U8(2, in.spawned);
    w.U32(4, in.playerId);
    w.Name(12, in.playerName);
    w.I32(44, in.soldier);
    w.I32(48, in.face);
    // Array lengths and offsets have to agree: three floats at 56 end at 68, where yaw starts, and
    // nine at 104 end at 140, where stance starts.
    w.Floats(56, in.netPos, 3);
    w.F32(68, in.yaw);
    w.Floats(72, in.shownPos, 3);
    w.Floats(88, in.orientQuat, 4);
    w.Floats(104, in.orientAxes, 9);
    w.I32(140, in.stance);
    w.I32(144, in.weapon);
    w.Name(152, in.weaponSocket);
    w.Name(184, in.muzzleSocket);
    w.U8(216, in.animChanged);
    w.U8(217, in.weaponChanged);
    w.Name(218, in.animName);
    w.I32(252, in.frags);
    w.I32(256, in.deaths);
    w.Floats(260, in.weaponPos, 3);
    w.F32(272, in.pitch);
}

// Apart from soldier and face, numbers are taken as they come. From a file of 100 bytes, stance,
// weapon, frags and deaths all come out as -1.
void DecodeMultiPlayerInfo(const uint8_t* bytes, size_t size, MultiPlayerInfo& out) {
    const Reader r(bytes, size);
    out.active = r.U8(0);
    out.introduced = r.U8(1);
    out.spawned = r.U8(2);
    out.playerId = r.U32(4);
    r.Name(12, out.playerName);
    // The class and face index the body and face tables: keep them inside.
    out.soldier = Clamp(r.I32(44), 0, 9);
    out.face = Clamp(r.I32(48), 0, 25);
    r.Floats(56, out.netPos, 3);
    out.yaw = r.F32(68);
    r.Floats(72, out.shownPos, 3);
    r.Floats(88, out.orientQuat, 4);
    r.Floats(104, out.orientAxes, 9);
    out.stance = r.I32(140);
    out.weapon = r.I32(144);
    r.Name(152, out.weaponSocket);
    r.Name(184, out.muzzleSocket);
    out.animChanged = r.U8(216);
    out.weaponChanged = r.U8(217);
    r.Name(218, out.animName);
    out.frags = r.I32(252);
    out.deaths = r.I32(256);
    r.Floats(260, out.weaponPos, 3);
    out.pitch = r.F32(272);
}

namespace {

// Reads one record file: false when it does not open, a line when its size is wrong.
template <class Record>
bool ReadRecordFile(const char* path, Record& out, size_t recordBytes,
                    void (*decode)(const uint8_t*, size_t, Record&)) {
    // The file is read into a separate buffer, so out is not touched unless the open succeeded.
    // The decoder gets the real byte count; recordBytes serves only the size message.
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, bytes)) return false;
    NoteSize(path, bytes.size(), recordBytes);
    decode(bytes.data(), bytes.size(), out);
    return true;
}

}  // namespace

bool ReadServerSettingsFile(const char* path, ServerSettings& out) {
    return ReadRecordFile(path, out, kServerSettingsBytes, DecodeServerSettings);
}

bool WriteServerSettingsFile(const char* path, const ServerSettings& in) {
    // The encoder takes an array of exactly this size, so a buffer of another length does not
    // compile.
    uint8_t bytes[kServerSettingsBytes];
    EncodeServerSettings(in, bytes);
    return WriteWhole(path, bytes, sizeof bytes);
}

bool ReadMultiPlayerInfoFile(const char* path, MultiPlayerInfo& out) {
    return ReadRecordFile(path, out, kMultiPlayerInfoBytes, DecodeMultiPlayerInfo);
}

bool WriteMultiPlayerInfoFile(const char* path, const MultiPlayerInfo& in) {
    uint8_t bytes[kMultiPlayerInfoBytes];
    EncodeMultiPlayerInfo(in, bytes);
    return WriteWhole(path, bytes, sizeof bytes);
}
