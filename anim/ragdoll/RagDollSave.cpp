// The rag-doll's save block: a fixed head of 251 bytes, then the particles
// in chain order and both constraint lists in list order, every record
// naming its particles by their 64-byte name fields so that a block is
// matched by name into a doll loaded from the same model's files.
#include <cstring>
#include <vector>

#include "anim/ragdoll/RagDoll.h"
#include "core/base/Base.h"
#include "core/console/Console.h"

namespace ragdoll {

namespace {

constexpr size_t kHeadSize = 251;
constexpr size_t kParticleRecord = 128;
constexpr size_t kPairRecord = 136;

struct Writer {
    std::vector<uint8_t> bytes;
    template <class T>
    void Put(const T& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    void Name(const char* name) {
        const auto* p = reinterpret_cast<const uint8_t*>(name);
        bytes.insert(bytes.end(), p, p + kNameSize);
    }
};

struct Reader {
    const uint8_t* at;
    template <class T>
    void Get(T& v) {
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
    }
    // A name field, always ended within its 64 bytes.
    void Name(char (&name)[kNameSize]) {
        std::memcpy(name, at, kNameSize);
        name[kNameSize - 1] = 0;
        at += kNameSize;
    }
};

// Appends `n` bytes from the file, a piece at a time, so that a count the
// file cannot satisfy costs no more memory than the file holds.
bool ReadMore(FILE* f, size_t n, std::vector<uint8_t>& out) {
    constexpr size_t kPiece = 1 << 16;
    while (n > 0) {
        const size_t piece = n < kPiece ? n : kPiece;
        const size_t at = out.size();
        out.resize(at + piece);
        if (std::fread(out.data() + at, 1, piece, f) != piece) return false;
        n -= piece;
    }
    return true;
}

// A list's count followed by its records: false for a negative count or one
// the rest of the file cannot hold.
bool ReadList(FILE* f, size_t record, long& left, std::vector<uint8_t>& out, int32_t& count) {
    const size_t at = out.size();
    if (!ReadMore(f, 4, out)) return false;
    std::memcpy(&count, out.data() + at, 4);
    if (left >= 0) left -= 4;
    if (count < 0) return false;
    const size_t n = size_t(count) * record;
    if (left >= 0 && n > size_t(left)) return false;
    if (!ReadMore(f, n, out)) return false;
    if (left >= 0) left -= long(n);
    return true;
}

// A constraint list: its count, then each pair by its particles' name fields
// and its two lengths.
template <class C>
void PutPairs(Writer& w, const C* list, float C::*length, float C::*squared) {
    int32_t n = 0;
    for (const C* c = list; c; c = c->next) ++n;
    w.Put(n);
    for (const C* c = list; c; c = c->next) {
        w.Name(c->a->name);
        w.Name(c->b->name);
        w.Put(c->*length);
        w.Put(c->*squared);
    }
}

// Records matched by name in either order; a pair this doll lacks is dropped.
template <class C, class Find>
void GetPairs(Reader& r, int32_t count, float C::*length, float C::*squared, Find find) {
    char a[kNameSize], b[kNameSize];
    for (int32_t i = 0; i < count; ++i) {
        float l, sq;
        r.Name(a);
        r.Name(b);
        r.Get(l);
        r.Get(sq);
        if (C* c = find(a, b)) c->*length = l, c->*squared = sq;
    }
}

}  // namespace

bool ECharacterRagDoll::SaveGame(FILE* f) const {
    if (!f) return false;
    Writer w;
    w.Put(m_bRunning);
    w.Put(m_fStepLength);
    w.Put(m_fStartValue);
    w.Put(m_fStartFactor);
    w.Put(m_fAccumulator);
    w.Put(m_bBlendingBack);
    w.Put(m_fBlendLength);
    w.Put(m_fBlendElapsed);
    w.Put(m_bPrecise);
    w.Put(m_bStepped);
    w.Put(m_iParticleCount);
    w.Put(uint8_t(0));
    w.Put(int32_t(0));
    for (int g = 0; g < kImpulseGroups; ++g) {
        w.Put(m_vImpulse[g]);
        w.Put(m_fImpulseTimer[g]);
    }
    w.Put(m_fSimulatedTime);
    w.Put(m_bPinned);
    w.Put(m_vPinPoint);
    w.Put(m_bLyingFlat);
    int32_t n = 0;
    for (const ZParticle* p = m_pFirstParticle; p; p = p->next) ++n;
    w.Put(n);
    for (const ZParticle* p = m_pFirstParticle; p; p = p->next) {
        w.Name(p->name);
        w.Put(p->position);
        w.Put(p->previous);
        w.Put(p->settled);
        w.Put(p->blendSource);
        w.Put(p->blendTarget);
        w.Put(p->contacts);
    }
    PutPairs(w, m_pDistance, &strDistanceConstraint::rest, &strDistanceConstraint::restSq);
    PutPairs(w, m_pSelfCollision, &strSelfCollisionConstraint::limit, &strSelfCollisionConstraint::limitSq);
    return std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
}

bool ECharacterRagDoll::LoadGame(FILE* f) {
    if (!f) return false;
    // The whole block first: nothing changes unless all of it is there.
    std::vector<uint8_t> block;
    long left = long(BytesLeft(f));
    int32_t n = 0, m = 0, k = 0;
    constexpr size_t kFixed = kHeadSize - 4;  // the head without N
    bool whole = (left < 0 || size_t(left) >= kFixed) && ReadMore(f, kFixed, block);
    if (left >= 0) left -= long(kFixed);
    whole = whole && ReadList(f, kParticleRecord, left, block, n) && ReadList(f, kPairRecord, left, block, m) &&
            ReadList(f, kPairRecord, left, block, k);
    if (!whole) {
        Console::Print("ECharacterRagDoll:: Saved rag-doll block is short or its counts are bad");
        return false;
    }

    Reader r{block.data()};
    int32_t dropped = 0;
    uint8_t reservedByte = 0;
    r.Get(m_bRunning);
    r.Get(m_fStepLength);
    r.Get(m_fStartValue);
    r.Get(m_fStartFactor);
    r.Get(m_fAccumulator);
    r.Get(m_bBlendingBack);
    r.Get(m_fBlendLength);
    r.Get(m_fBlendElapsed);
    r.Get(m_bPrecise);
    r.Get(m_bStepped);
    r.Get(dropped);  // the doll keeps the count its own files gave
    r.Get(reservedByte);
    r.Get(dropped);
    for (int g = 0; g < kImpulseGroups; ++g) {
        r.Get(m_vImpulse[g]);
        r.Get(m_fImpulseTimer[g]);
    }
    r.Get(m_fSimulatedTime);
    r.Get(m_bPinned);
    r.Get(m_vPinPoint);
    r.Get(m_bLyingFlat);
    r.at += 4;

    char name[kNameSize];
    ZParticle scratch;  // takes the records of particles this doll lacks
    for (int32_t i = 0; i < n; ++i) {
        r.Name(name);
        ZParticle* p = FindParticle(name);
        if (!p) p = &scratch;
        r.Get(p->position);
        r.Get(p->previous);
        r.Get(p->settled);
        r.Get(p->blendSource);
        r.Get(p->blendTarget);
        r.Get(p->contacts);
    }
    r.at += 4;
    GetPairs(r, m, &strDistanceConstraint::rest, &strDistanceConstraint::restSq,
             [&](const char* a, const char* b) { return FindDistanceConstraint(a, b); });
    RefreshDistanceTable();
    r.at += 4;
    GetPairs(r, k, &strSelfCollisionConstraint::limit, &strSelfCollisionConstraint::limitSq,
             [&](const char* a, const char* b) { return FindSelfCollisionConstraint(a, b); });
    RefreshSelfCollisionTable();
    return true;
}

void ECharacterRagDoll::RefreshDistanceTable() {
    int i = 0;
    for (strDistanceConstraint* c = m_pDistance; c; c = c->next, ++i) m_SDCTable[i].lengthSq = c->restSq;
}

void ECharacterRagDoll::RefreshSelfCollisionTable() {
    int i = 0;
    for (strSelfCollisionConstraint* c = m_pSelfCollision; c; c = c->next, ++i) m_SSCDCTable[i].lengthSq = c->limitSq;
}

}  // namespace ragdoll
