// The rigid body's save block, written and read field by field.
#include "core/engine/RigidBodyBlock.h"

#include <cstring>

#include "core/base/Base.h"
#include "core/console/Console.h"

namespace {

void Complain(const char* what) {
    char line[128];
    std::snprintf(line, sizeof line, "* Rigid Body Verlet * save block: %s", what);
    Console::Print(line);
}

// Once a write fails, ok stays false and later calls do nothing, so the caller can chain its
// writes and test ok once at the end.
class Out {
public:
    explicit Out(FILE* f) : m_f(f) {}
    bool ok = true;
    void Bytes(const void* p, size_t n) {
        if (ok && std::fwrite(p, 1, n, m_f) != n) ok = false;
    }
    // Copies the value's own memory bytes, so it is used on single numbers; structs go member by
    // member, which keeps their padding and layout out of the file.
    template <class T> void Put(const T& v) { Bytes(&v, sizeof v); }
    void Vec(const D3DXVECTOR3& v) { Put(v.x), Put(v.y), Put(v.z); }

private:
    FILE* m_f;
};

class In {
public:
    // A negative m_left means the length is unknown, and Count then skips its size check.
    explicit In(FILE* f) : m_f(f), m_left(BytesLeft(f)) {}
    bool ok = true;
    void Bytes(void* p, size_t n) {
        if (!ok) return;
        // The first failure prints the line; the early return above keeps later reads from
        // printing it again.
        if (std::fread(p, 1, n, m_f) != n) {
            Complain("the file ends inside the block");
            ok = false;
            return;
        }
        if (m_left >= 0) m_left -= static_cast<long long>(n);
    }
    template <class T> void Get(T& v) { Bytes(&v, sizeof v); }
    void Vec(D3DXVECTOR3& v) { Get(v.x), Get(v.y), Get(v.z); }
    // A table's count: negative, or more records than the file holds, fails.
    int32_t Count(const char* table, size_t recordSize) {
        int32_t n = 0;
        Get(n);
        if (!ok) return 0;
        // m_left already excludes the count itself. With 200 bytes left, 5 particles of 48 bytes
        // need 240 and fail. The 64-bit product cannot overflow for an int32 count and these small
        // record sizes.
        if (n < 0 || (m_left >= 0 && static_cast<unsigned long long>(n) * recordSize >
                                         static_cast<unsigned long long>(m_left))) {
            char what[96];
            std::snprintf(what, sizeof what, "bad %s count %d", table, static_cast<int>(n));
            Complain(what);
            ok = false;
            return 0;
        }
        return n;
    }
    FILE* file() const { return m_f; }

private:
    FILE* m_f;
    long long m_left;
};

void Particle(Out& o, const RigidParticle& p) { o.Vec(p.pos), o.Vec(p.prev), o.Vec(p.start), o.Vec(p.rest); }
void Particle(In& i, RigidParticle& p) { i.Vec(p.pos), i.Vec(p.prev), i.Vec(p.start), i.Vec(p.rest); }

// Reads `n` records one at a time, so that a stream that cannot tell its
// length costs no more memory than it delivers.
template <class T, class F> void Table(In& in, int32_t n, std::vector<T>& out, F read) {
    // Clearing comes even after an earlier failure, when Count returns 0, so tables past the
    // failure end up empty.
    out.clear();
    for (int32_t k = 0; k < n && in.ok; ++k) {
        T rec{};
        read(in, rec);
        // A record cut off by the end of the file is dropped, not stored half filled.
        if (in.ok) out.push_back(rec);
    }
}

}  // namespace

bool WriteRigidBodyBlock(FILE* file, const RigidBodyBlock& b) {
    if (!file) return false;
    Out o(file);
    // The fields before the first table take 23 bytes. With four counts (16), extents (24),
    // parameters (32), three vectors (36), the quaternion (16) and two indices (8), that makes
    // kFixedSize, 155.
    o.Put(b.built), o.Put(b.awake), o.Put(b.awakeSeconds), o.Put(b.sleepWhenStill), o.Put(b.accumulator);
    o.Put(b.shape), o.Put(b.updateCount), o.Put(b.bodySize);
    o.Put(static_cast<int32_t>(b.weld.size()));
    for (int32_t w : b.weld) o.Put(w);
    o.Put(static_cast<int32_t>(b.particles.size()));
    for (const RigidParticle& p : b.particles) Particle(o, p);
    o.Put(static_cast<int32_t>(b.sticks.size()));
    for (const RigidStick& s : b.sticks) {
        o.Put(s.a), o.Put(s.b), o.Put(s.zero), o.Put(s.restSq);
        for (uint32_t w : s.spare) o.Put(w);
    }
    o.Put(static_cast<int32_t>(b.faces.size()));
    for (const RigidFace& f : b.faces)
        for (int32_t v : f.v) o.Put(v);
    o.Vec(b.extentMin), o.Vec(b.extentMax);
    // This call writes to the file directly and knows nothing of o.ok, so the test must come first
    // and its result be passed on.
    if (o.ok && !WriteRigidBodyParams(file, b.params)) o.ok = false;
    o.Vec(b.centre), o.Vec(b.restA), o.Vec(b.restB);
    o.Put(b.initial.x), o.Put(b.initial.y), o.Put(b.initial.z), o.Put(b.initial.w);
    o.Put(b.ref[0]), o.Put(b.ref[1]);
    return o.ok;
}

// Mirrors WriteRigidBodyBlock field for field; a change in one needs the same change in the other.
// It fills b directly, so after a failure the plain fields not reached keep their old values.
bool ReadRigidBodyBlock(FILE* file, RigidBodyBlock& b) {
    if (!file) return false;
    In in(file);
    in.Get(b.built), in.Get(b.awake), in.Get(b.awakeSeconds), in.Get(b.sleepWhenStill), in.Get(b.accumulator);
    in.Get(b.shape), in.Get(b.updateCount), in.Get(b.bodySize);
    Table(in, in.Count("weld table", 4), b.weld, [](In& i, int32_t& w) { i.Get(w); });
    Table(in, in.Count("particle", RigidBodyBlock::kParticleSize), b.particles,
          [](In& i, RigidParticle& p) { Particle(i, p); });
    // The size given to Count must equal what the reader consumes: four 4-byte values and three
    // spare words make 28.
    Table(in, in.Count("stick", RigidBodyBlock::kStickSize), b.sticks, [](In& i, RigidStick& s) {
        i.Get(s.a), i.Get(s.b), i.Get(s.zero), i.Get(s.restSq);
        for (uint32_t& w : s.spare) i.Get(w);
    });
    Table(in, in.Count("face", RigidBodyBlock::kFaceSize), b.faces, [](In& i, RigidFace& f) {
        for (int32_t& v : f.v) i.Get(v);
    });
    in.Vec(b.extentMin), in.Vec(b.extentMax);
    // This read bypasses In, so m_left is not lowered by these 32 bytes; no table count follows
    // that would use it.
    if (in.ok && !ReadRigidBodyParams(file, b.params)) {
        Complain("the file ends inside the block");
        in.ok = false;
    }
    in.Vec(b.centre), in.Vec(b.restA), in.Vec(b.restB);
    in.Get(b.initial.x), in.Get(b.initial.y), in.Get(b.initial.z), in.Get(b.initial.w);
    in.Get(b.ref[0]), in.Get(b.ref[1]);
    return in.ok;
}

// The tables vary in length, so the block's end is found by reading it into a scratch block.
bool SkipRigidBodyBlock(FILE* file) {
    RigidBodyBlock scratch;
    return ReadRigidBodyBlock(file, scratch);
}
