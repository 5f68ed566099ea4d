// The rigid body's life: construction, building the particle cloud from the
// mesh, wake, pushes and shots, and the save block.
#include "anim/rigid/ERigidBodyVerlet.h"

#include <cmath>
#include <cstring>

#include "anim/rigid/RigidBodyMath.h"
#include "core/console/Console.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/math/Geometry.h"
#include "platform/d3dx/D3DXMesh.h"

using namespace rigid;

namespace {

// Turns an object's mesh into particles joined by sticks, and handles that body's waking, pushes
// and save block. Create calls BuildPoints for world-space points and faces, then Weld to merge
// them into particles, and sets m_bBuilt only once the sticks, reference pair and scratch arrays
// exist. It leaves the body asleep, so Wake has to follow before Update moves it. Pushes shift pos
// but not prev, which the next step reads as velocity. LoadGame writes over a body whose tables
// already have the block's sizes, so the body must be rebuilt from its object first.
constexpr float kWeldDistance = 0.01f;
// Floor for a stick's squared rest length, so rest is at least 0.1. Two particles 0.05 apart get
// 0.01 instead of 0.0025, and the relaxation's divisor, restSq plus the squared length, stays
// above zero.
constexpr float kMinRestSq = 0.01f;
constexpr size_t kVertexStride = 48;  // the mesh cache's vertex format

// The tables a build allocates, each under its own tag.
const char* const kTableTags[] = {"m_pVeldTable", "m_pParticles", "m_pSticks",
                                  "m_pFaces",     "m_bHitUsed",   "m_fHitDist"};

// Create makes this test before it calls BuildPoints, which uses the result without checking it
// again.
MeshPayload* MeshOfObject(EWorldObject* obj) {
    if (!obj || !obj->m_bActive || obj->m_iType != OBJ_MESH) return nullptr;
    return dynamic_cast<MeshPayload*>(obj->m_pObject);
}

// Points 0..n-1 are base + v turned about the axis by i * 2 pi / n.
void Ring(std::vector<D3DXVECTOR3>& out, const D3DXVECTOR3& base, const D3DXVECTOR3& v, const D3DXVECTOR3& axis,
          int n) {
    for (int i = 0; i < n; ++i) {
        D3DXMATRIX turn;
        // With n = 8, point 2 is v turned by 90 degrees. A v that leans along the axis keeps that
        // part through the turn, which is how BuildSphere gets its upper and lower rings while
        // passing the same centre c.
        D3DXMatrixRotationAxis(&turn, &axis, float(i) * 2.0f * D3DX_PI / float(n));
        D3DXVECTOR3 r;
        D3DXVec3TransformNormal(&r, &v, &turn);
        out.push_back(base + r);
    }
}

void Cap(std::vector<RigidFace>& faces, int ring, int tip, int n) {
    // The remainder closes the fan. For ring 0, tip 16 and n = 8, the last face is 7, 0, 16.
    for (int i = 0; i < n; ++i) faces.push_back(RigidFace{{ring + i, ring + (i + 1) % n, tip}});
}

// The band between rings a and b: (a i, a i', b i') and (a i, b i', b i).
void Band(std::vector<RigidFace>& faces, int a, int b, int n) {
    for (int i = 0; i < n; ++i) {
        // Vertex i of both rings must stand at the same angle or the band twists; the callers get
        // this by turning vectors that lie in one plane with the axis. For a = 0, b = 12, n = 6,
        // the last pair is 5, 0, 12 and 5, 12, 17.
        const int j = (i + 1) % n;
        faces.push_back(RigidFace{{a + i, a + j, b + j}});
        faces.push_back(RigidFace{{a + i, b + j, b + i}});
    }
}

// The cylinder from P0 to P1: 2n + 2 points and 4n faces; false (and the
// console line) for a zero axis.
bool BuildCylinder(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float r, int n, std::vector<D3DXVECTOR3>& points,
                   std::vector<RigidFace>& faces) {
    const D3DXVECTOR3 axis = p1 - p0;
    if (D3DXVec3Length(&axis) == 0) {
        Console::Print("*** ERROR ERigidBodyVerlet.cpp *** Os Cylindra jest rowna zero!");
        return false;
    }
    D3DXVECTOR3 s{0, 0, 0};
    PerpendicularVector(&s, axis);
    // Only the direction of the perpendicular matters, as its length is replaced by the radius
    // here.
    s = ScaledTo(s, r);
    Ring(points, p0, s, axis, n);
    Ring(points, p1, s, axis, n);
    // The two end centres go in last. UpdateCentreAndOrientation takes the midpoint of the last
    // two particles as the body's centre, so nothing may be added after them.
    points.push_back(p0);
    points.push_back(p1);
    Cap(faces, 0, 2 * n, n);
    Cap(faces, n, 2 * n + 1, n);
    Band(faces, 0, n, n);
    return true;
}

// The sphere between poles P0 and P1: 3n + 2 points and 6n faces; false
// (and the console lines) for a zero axis or ring vector.
bool BuildSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, int n, std::vector<D3DXVECTOR3>& points,
                 std::vector<RigidFace>& faces) {
    const D3DXVECTOR3 axis = p1 - p0;
    const D3DXVECTOR3 c = (p0 + p1) * 0.5f;
    const float r = D3DXVec3Length(&axis) * 0.5f;
    // Failures are collected rather than returned at once, so one call can print several lines.
    // With p0 equal to p1, s stays zero, both ring vectors come out zero too and all three
    // messages appear.
    bool ok = true;
    D3DXVECTOR3 s{0, 0, 0};
    if (r == 0) {
        Console::Print("*** ERROR ERigidBodyVerlet.cpp *** Os Cylindra jest rowna zero!");
        ok = false;
    } else {
        PerpendicularVector(&s, axis);
        s = ScaledTo(s, r);
    }
    // The midpoint of an equator point and a pole lies 45 degrees up, inside the sphere; scaling
    // to r later puts it on the surface. With c at the origin, p1 = (0, 2, 0) and s = (2, 0, 0),
    // up is (1, 1, 0) and ends as about (1.41, 1.41, 0).
    const D3DXVECTOR3 up = ((c + s) + p1) * 0.5f - c;
    const D3DXVECTOR3 down = ((c + s) + p0) * 0.5f - c;
    if (D3DXVec3Length(&up) == 0) {
        Console::Print("*** ERROR ERigidBodyVerlet.cpp *** Dlugosc vRGora rowna zero!");
        ok = false;
    }
    if (D3DXVec3Length(&down) == 0) {
        Console::Print("*** ERROR ERigidBodyVerlet.cpp *** Dlugosc vRDol rowna zero!");
        ok = false;
    }
    if (!ok) return false;
    // The order is lower ring from 0, upper ring from n, equator from 2n, then the poles at 3n and
    // 3n + 1. The bands therefore run 0 to 2n and 2n to n. The poles stay last because the centre
    // is read from the last two particles.
    Ring(points, c, ScaledTo(down, r), axis, n);
    Ring(points, c, ScaledTo(up, r), axis, n);
    Ring(points, c, s, axis, n);
    points.push_back(p0);
    points.push_back(p1);
    Cap(faces, 0, 3 * n, n);
    Cap(faces, n, 3 * n + 1, n);
    Band(faces, 0, 2 * n, n);
    Band(faces, 2 * n, n, n);
    return true;
}

D3DXVECTOR3 Mean(const D3DXVECTOR3* p, const int* which, int n) {
    D3DXVECTOR3 m{0, 0, 0};
    for (int i = 0; i < n; ++i) m += p[which[i]];
    return m / float(n);
}

}  // namespace

// Both triangle buffers are allocated once, zeroed, and kept through Release and later builds;
// they go only with the object.
ERigidBodyVerlet::ERigidBodyVerlet()
    : m_pTrojkaty(new strCollisionTriangle[kMaxTriangles]()), m_pSubTrojkaty(new strCollisionTriangle[kMaxTriangles]()) {
    MemTracker::Add("ERigidBodyVerlet_Constructor");
    MemTracker::Add("m_pTrojkaty");
    MemTracker::Add("m_pSubTrojkaty");
}

ERigidBodyVerlet::~ERigidBodyVerlet() {
    Release();
    MemTracker::Remove("m_pSubTrojkaty");
    MemTracker::Remove("m_pTrojkaty");
    MemTracker::Remove("ERigidBodyVerlet_Constructor");
}

void ERigidBodyVerlet::FreeTables() {
    // Must be read before the clears. Create adds the table tags only on a successful build and
    // empties m_pParticles when it fails, so a filled particle table means there are tags to
    // remove.
    const bool had = !m_pParticles.empty();
    m_pVeldTable.clear(), m_pParticles.clear(), m_pSticks.clear(), m_pFaces.clear();
    m_bHitUsed.clear(), m_fHitDist.clear();
    // Clearing alone keeps the capacity; this asks for the memory back as well.
    m_pVeldTable.shrink_to_fit(), m_pParticles.shrink_to_fit(), m_pSticks.shrink_to_fit();
    m_pFaces.shrink_to_fit(), m_bHitUsed.shrink_to_fit(), m_fHitDist.shrink_to_fit();
    if (had)
        for (const char* tag : kTableTags) MemTracker::Remove(tag);
}

void ERigidBodyVerlet::Release() {
    FreeTables();
    m_bBuilt = 0;
}

// The shape's points and faces, in world space, before welding.
bool ERigidBodyVerlet::BuildPoints(EWorldObject* owner, std::vector<D3DXVECTOR3>& points,
                                   std::vector<RigidFace>& faces) {
    MeshPayload* mesh = MeshOfObject(owner);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    mesh->GetWorldMatrix(&world);
    D3DXVECTOR3 lo{0, 0, 0}, hi{0, 0, 0};
    mesh->GetBoundingBox(&lo, &hi);
    D3DXVECTOR3 local[8], w[8];
    BoxCorners(lo, hi, local);
    // Corners 1, 3 and 4 are treated as the neighbours of corner 0 along the box's three edges.
    // The face, edge, end and diagonal tables below all depend on this corner order.
    for (int i = 0; i < 8; ++i) TransformPoint(&w[i], local[i], world);

    // About half the mean edge: edges of 10, 20 and 30 give 9.99. Shoot uses it as the longest
    // push a shot may give, and the cylinder case replaces it with half its axis.
    m_fBodySize = (Distance(w[1], w[0]) + Distance(w[3], w[0]) + Distance(w[4], w[0])) * 0.333f * 0.5f;

    switch (m_iShape) {
        case 1: {
            static const int kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}, {4, 0, 3}, {4, 3, 7},
                                              {1, 5, 6}, {1, 6, 2}, {3, 2, 6}, {3, 6, 7}, {4, 5, 1}, {4, 1, 0}};
            points.assign(w, w + 8);
            static const int all[8] = {0, 1, 2, 3, 4, 5, 6, 7};
            // Replaces the object position that Create stored as the centre. The other fitted
            // shapes do the same, while the welded mesh keeps the object's position.
            m_vCentre = Mean(w, all, 8);
            for (const auto& f : kFaces) faces.push_back(RigidFace{{f[0], f[1], f[2]}});
            return true;
        }
        case 2: {
            // The longest of the three edges from W0 is the axis; the ends are
            // the centres of the two faces across it.
            static const int kFar[3] = {1, 3, 4};
            // Each row holds the face at corner 0's end of the axis, then the opposite one. For
            // the edge from 0 to 3, these are corners 0, 1, 4, 5 and 2, 3, 6, 7.
            static const int kEnds[3][2][4] = {{{0, 3, 4, 7}, {1, 2, 5, 6}},
                                               {{0, 1, 4, 5}, {2, 3, 6, 7}},
                                               {{0, 1, 2, 3}, {4, 5, 6, 7}}};
            float len[3];
            int axis = 0;
            for (int k = 0; k < 3; ++k) {
                len[k] = Distance(w[kFar[k]], w[0]);
                // The strict comparison keeps the earlier edge on a tie, so a cube takes the edge
                // from corner 0 to corner 1.
                if (len[k] > len[axis]) axis = k;
            }
            const float other = std::fmax(len[(axis + 1) % 3], len[(axis + 2) % 3]);
            const D3DXVECTOR3 p0 = Mean(w, kEnds[axis][0], 4);
            const D3DXVECTOR3 p1 = Mean(w, kEnds[axis][1], 4);
            m_fBodySize = 0.5f * len[axis];
            m_vCentre = (p0 + p1) * 0.5f;
            MemTracker::Add("CylinderVert");
            // The radius is half the wider cross edge plus a margin of 1. A box of 10 by 4 by 6
            // gives an axis of 10, a radius of 4 and a body size of 5.
            const bool ok = BuildCylinder(p0, p1, 0.5f * other + 1.0f, kCylinderSegments, points, faces);
            MemTracker::Remove("CylinderVert");
            return ok;
        }
        case 3: {
            static const int kDiagonals[4][2] = {{0, 6}, {1, 7}, {2, 4}, {3, 5}};
            int best = 0;
            float bestLen = -1;
            for (int k = 0; k < 4; ++k) {
                const float l = Distance(w[kDiagonals[k][0]], w[kDiagonals[k][1]]);
                // A box's four diagonals are equal up to rounding, so this mostly settles ties.
                // Half the diagonal becomes the radius: a box of 2 by 4 by 4 has a diagonal of 6
                // and gets a sphere of radius 3.
                if (l >= bestLen) best = k, bestLen = l;  // the last of equals
            }
            const D3DXVECTOR3& p0 = w[kDiagonals[best][0]];
            const D3DXVECTOR3& p1 = w[kDiagonals[best][1]];
            m_vCentre = (p0 + p1) * 0.5f;
            MemTracker::Add("SphereVert");
            const bool ok = BuildSphere(p0, p1, kSphereSegments, points, faces);
            MemTracker::Remove("SphereVert");
            return ok;
        }
        // Takes shape 0 and also numbers outside 1 to 3. Weld and UpdateCentreAndOrientation split
        // the shapes the same way, so a new shape needs a case in all three.
        default: {
            // The welded mesh: the cache mesh's vertices, read in place.
            auto* d3dx = static_cast<ID3DXMesh*>(mesh->GetD3DXMesh());
            if (!d3dx) return false;
            const size_t nv = d3dx->GetNumVertices();
            const size_t nf = d3dx->GetNumFaces();
            const std::vector<uint8_t>& vb = d3dx->VertexData();
            const std::vector<uint16_t>& ib = d3dx->IndexData();
            // The loops below read raw bytes and indices without further size tests, so buffers
            // too short for the stated counts end the build here.
            if (vb.size() < nv * kVertexStride || ib.size() < nf * 3) return false;
            for (size_t i = 0; i < nv; ++i) {
                D3DXVECTOR3 p;
                // The position is the first three floats of each vertex; copying the bytes avoids
                // any alignment demand on the buffer.
                std::memcpy(&p, vb.data() + i * kVertexStride, sizeof p);
                TransformPoint(&p, p, world);
                points.push_back(p);
            }
            for (size_t f = 0; f < nf; ++f) {
                // One index past the vertices rejects the whole mesh, since Weld looks these
                // numbers up in its table untested.
                RigidFace face{{ib[3 * f], ib[3 * f + 1], ib[3 * f + 2]}};
                for (int v : face.v)
                    if (size_t(v) >= nv) return false;
                faces.push_back(face);
            }
            return true;
        }
    }
}

// Welds points closer than 0.01 into particles; the faces follow.
bool ERigidBodyVerlet::Weld(const std::vector<D3DXVECTOR3>& points, const std::vector<RigidFace>& faces) {
    const int n = int(points.size());
    std::vector<int32_t> weld(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) weld[size_t(i)] = i;
    const float limitSq = kWeldDistance * kWeldDistance;
    // Welding chains. With points at x = 0, 0.008 and 0.016, the second takes 0 from the first and
    // the third takes 0 from the second, so all three become one particle although the outer two
    // are more than 0.01 apart. The pass compares all pairs, so its cost grows with the square of
    // the point count.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (DistanceSq(points[size_t(j)], points[size_t(i)]) < limitSq) weld[size_t(j)] = weld[size_t(i)];

    // Distinct values in ascending order become the particles.
    std::vector<int32_t> id(static_cast<size_t>(n), -1);
    // Marks the values in use, which the next loop numbers without gaps. A weld list of 0, 1, 0, 3
    // gives ids 0, 1, -1, 2 and three particles. Ascending order keeps the end points of a
    // cylinder or sphere last.
    for (int32_t v : weld) id[size_t(v)] = 0;
    int count = 0;
    for (int v = 0; v < n; ++v)
        if (id[size_t(v)] == 0) id[size_t(v)] = count++;
    if (count > n) {
        Console::Print("* Rigid Body Verlet *  ERROR: Blad weldowania: m_iNumParticles>m_iNumVertices");
        return false;
    }
    int lastId = -1;
    for (int v = 0; v < n; ++v)
        if (id[size_t(v)] >= 0) lastId = id[size_t(v)];
    if (lastId + 1 != count) {
        Console::Print("* Rigid Body Verlet *  ERROR: Blad weldowania: last_id!=m_iNumParticles");
        return false;
    }

    // A welded mesh gets one more particle, last and at the centre. No face or weld entry names
    // it; its sticks to the other particles carry it along, and the centre is later read from it.
    const bool centreParticle = m_iShape != 1 && m_iShape != 2 && m_iShape != 3;
    m_pVeldTable.resize(size_t(n));
    m_pParticles.assign(size_t(count + (centreParticle ? 1 : 0)), RigidParticle{});
    for (int k = 0; k < n; ++k) {
        const int32_t p = id[size_t(weld[size_t(k)])];
        m_pVeldTable[size_t(k)] = p;
        m_pParticles[size_t(p)].pos = points[size_t(k)];  // the last point mapped wins
    }
    if (centreParticle) m_pParticles.back().pos = m_vCentre;
    // Equal pos and prev mean no starting velocity. start is where the next step's collision tests
    // begin, and rest is the offset from the centre that the orientation is later measured
    // against.
    for (RigidParticle& p : m_pParticles) p.prev = p.start = p.pos, p.rest = p.pos - m_vCentre;
    m_pFaces.clear();
    // Faces change from point numbers to particle numbers. A face whose corners were welded
    // together stays in the list with a repeated number.
    for (const RigidFace& f : faces)
        m_pFaces.push_back(RigidFace{{m_pVeldTable[size_t(f.v[0])], m_pVeldTable[size_t(f.v[1])],
                                      m_pVeldTable[size_t(f.v[2])]}});
    return true;
}

// Of the particles farther than 2 from the centre, the pair whose directions
// are closest to perpendicular.
void ERigidBodyVerlet::ChooseReferencePair(const char* path) {
    m_iRef[0] = 0, m_iRef[1] = 1;
    // The dot of two unit vectors is at most about 1, so the first usable pair beats this start
    // value. Finding it still above 1.5 afterwards means no pair was usable.
    float best = 2.0f;
    const int n = int(m_pParticles.size());
    for (int i = 0; i < n; ++i) {
        const D3DXVECTOR3& a = m_pParticles[size_t(i)].rest;
        // A particle this close to the centre gives a poor direction, as a small shift would swing
        // it widely.
        if (D3DXVec3Length(&a) <= 2.0f) continue;
        const D3DXVECTOR3 ua = Unit(a);
        for (int j = i + 1; j < n; ++j) {
            const D3DXVECTOR3& b = m_pParticles[size_t(j)].rest;
            if (D3DXVec3Length(&b) <= 2.0f) continue;
            const D3DXVECTOR3 ub = Unit(b);
            // The absolute value rates opposite directions as badly as equal ones: both score 1
            // and leave no plane to turn by, while perpendicular ones score 0.
            const float d = std::fabs(D3DXVec3Dot(&ua, &ub));
            if (d < best) best = d, m_iRef[0] = i, m_iRef[1] = j;
        }
    }
    // A body with fewer than two particles beyond 2 falls back to particles 0 and 1. It is still
    // built, and Create has made sure both exist.
    if (best > 1.5f) {
        m_iRef[0] = 0, m_iRef[1] = 1;
        char line[400];
        std::snprintf(line, sizeof line, "* RigidBodyVerlet.cpp * %s, ERROR: Nie mozna wybrac wektorow kierunkowych!",
                      path);
        Console::Print(line);
    }
}

void ERigidBodyVerlet::Create(EWorldObject* owner) {
    Release();
    m_pOwner = owner;
    if (!MeshOfObject(owner)) return;
    m_iShape = m_Params.m_iShape;
    Engine.GetObjectPosition(owner, &m_vCentre);
    Orientation o;
    Engine.GetObjectOrientation(owner, &o);
    // Kept unchanged after the build: the update composes the turn since then onto this
    // orientation.
    m_qInitial = o.q;

    std::vector<D3DXVECTOR3> points;
    std::vector<RigidFace> faces;
    if (!BuildPoints(owner, points, faces) || !Weld(points, faces)) {
        m_pVeldTable.clear(), m_pParticles.clear(), m_pFaces.clear();
        return;
    }
    // One particle (a point-sized mesh) gives no body: nothing to turn by.
    if (m_pParticles.size() < 2) {
        m_pVeldTable.clear(), m_pParticles.clear(), m_pFaces.clear();
        return;
    }

    const int n = int(m_pParticles.size());
    m_pSticks.clear();
    // Room for n(n - 1) / 2 sticks, so 20 sphere points need 190. The product is taken in size_t
    // to keep it out of int range trouble.
    m_pSticks.reserve(size_t(n) * size_t(n - 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            RigidStick s;
            s.a = i, s.b = j;
            s.restSq = std::fmax(DistanceSq(m_pParticles[size_t(j)].pos, m_pParticles[size_t(i)].pos), kMinRestSq);
            m_pSticks.push_back(s);
        }
    ChooseReferencePair(owner->m_szFileName);

    // The farthest offset plus a tenth becomes half the side of a cube, so the box holds the
    // resting shape at any rotation. A reach of 10 gives 11.
    float reach = 0;
    for (const RigidParticle& p : m_pParticles) reach = std::fmax(reach, D3DXVec3Length(&p.rest));
    reach *= 1.1f;
    m_vExtentMin = {-reach, -reach, -reach};
    m_vExtentMax = {reach, reach, reach};
    m_bHitUsed.assign(size_t(n), 0);
    m_fHitDist.assign(size_t(n), 0.0f);
    for (const char* tag : kTableTags) MemTracker::Add(tag);
    m_bBuilt = 1;
    m_bAwake = 0;
    m_fAccumulator = 0;
    // With both earlier centres equal, the first gather sees no movement to extend its box along.
    m_vRestA = m_vRestB = m_vCentre;
}

void ERigidBodyVerlet::Wake(float seconds, bool sleepWhenStill) {
    if (!m_bBuilt) return;
    m_fAwakeSeconds = seconds;
    m_bSleepWhenStill = sleepWhenStill ? 1 : 0;
    // Restarts the wait before the stillness test, which needs more than five stepped updates
    // after a wake.
    m_iUpdateCount = 0;
    m_bAwake = 1;
}

void ERigidBodyVerlet::PushAll(const D3DXVECTOR3& v) {
    const D3DXVECTOR3 d = v * m_Params.m_fShotImpulse;
    // A still particle moved by d is carried a further d by the next step, before gravity, because
    // prev stays behind. The push does not wake a sleeping body.
    for (RigidParticle& p : m_pParticles) p.pos += d;
}

void ERigidBodyVerlet::PushNearest(int n, const D3DXVECTOR3& push) {
    const size_t count = m_pParticles.size();
    // m_fHitDist must hold this call's distances, one per particle, before entry. Equal distances
    // go to the lower index, and an n above the particle count pushes each particle once.
    std::fill(m_bHitUsed.begin(), m_bHitUsed.end(), 0);
    for (int k = 0; k < n; ++k) {
        size_t best = count;
        for (size_t i = 0; i < count; ++i)
            if (!m_bHitUsed[i] && (best == count || m_fHitDist[i] < m_fHitDist[best])) best = i;
        if (best == count) return;
        m_bHitUsed[best] = 1;
        m_pParticles[best].pos += push;
    }
}

void ERigidBodyVerlet::Shoot(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float strength) {
    if (m_pParticles.empty()) return;
    const int n = std::max(1, int(m_pParticles.size()) / 3);
    // The push is never longer than the body size: strength times impulse of 10 on a body of size
    // 5 gives 5. Equal end points give a zero direction and so no push.
    const D3DXVECTOR3 push = Unit(to - from) * std::fmin(strength * m_Params.m_fShotImpulse, m_fBodySize);
    for (size_t i = 0; i < m_pParticles.size(); ++i) m_fHitDist[i] = DistancePointSegment(m_pParticles[i].pos, from, to);
    PushNearest(n, push);
}

// ---- the save block ----------------------------------------------------------------

bool ERigidBodyVerlet::SaveGame(FILE* file) const {
    if (!file) return false;
    // Hit distances, gathered triangles and contacts are left out, since they are filled again
    // before use.
    RigidBodyBlock b;
    b.built = m_bBuilt, b.awake = m_bAwake, b.awakeSeconds = m_fAwakeSeconds, b.sleepWhenStill = m_bSleepWhenStill;
    b.accumulator = m_fAccumulator, b.shape = m_iShape, b.updateCount = m_iUpdateCount, b.bodySize = m_fBodySize;
    b.weld = m_pVeldTable, b.particles = m_pParticles, b.sticks = m_pSticks, b.faces = m_pFaces;
    b.extentMin = m_vExtentMin, b.extentMax = m_vExtentMax, b.params = m_Params;
    b.centre = m_vCentre, b.restA = m_vRestA, b.restB = m_vRestB, b.initial = m_qInitial;
    b.ref[0] = m_iRef[0], b.ref[1] = m_iRef[1];
    return WriteRigidBodyBlock(file, b);
}

namespace {

// Every index of the block names one of its particles, and a block that says
// built has a body to step.
const char* BlockFault(const RigidBodyBlock& b) {
    const int32_t n = int32_t(b.particles.size());
    auto bad = [n](int32_t i) { return i < 0 || i >= n; };
    for (int32_t w : b.weld)
        if (bad(w)) return "a weld entry names no particle";
    for (const RigidStick& s : b.sticks)
        if (bad(s.a) || bad(s.b)) return "a stick names no particle";
    for (const RigidFace& f : b.faces)
        for (int32_t v : f.v)
            if (bad(v)) return "a face names no particle";
    // The reference pair is tested only for a built block, so the empty tables of an unbuilt body
    // pass with the default pair 0 and 1.
    if (b.built && (n < 2 || bad(b.ref[0]) || bad(b.ref[1]))) return "its reference particles are missing";
    return nullptr;
}

}  // namespace

bool ERigidBodyVerlet::LoadGame(FILE* file, EWorldObject* owner) {
    if (!file) return false;
    RigidBodyBlock b;
    if (!ReadRigidBodyBlock(file, b)) return false;
    m_pOwner = owner;
    const char* fault = nullptr;
    // Equal particle counts also keep m_bHitUsed and m_fHitDist valid, as the block does not carry
    // them and they keep the size Create gave them.
    if (b.weld.size() != m_pVeldTable.size() || b.particles.size() != m_pParticles.size() ||
        b.sticks.size() != m_pSticks.size() || b.faces.size() != m_pFaces.size())
        fault = "its tables do not fit the body";
    else
        fault = BlockFault(b);
    if (fault) {
        char line[160];
        std::snprintf(line, sizeof line, "* Rigid Body Verlet * save block dropped: %s", fault);
        Console::Print(line);
        return true;
    }
    // Members are overwritten only after the tests above, so a dropped block changes nothing but
    // the owner.
    m_bBuilt = b.built, m_bAwake = b.awake, m_fAwakeSeconds = b.awakeSeconds, m_bSleepWhenStill = b.sleepWhenStill;
    m_fAccumulator = b.accumulator, m_iShape = b.shape, m_iUpdateCount = b.updateCount, m_fBodySize = b.bodySize;
    m_pVeldTable = b.weld, m_pParticles = b.particles, m_pSticks = b.sticks, m_pFaces = b.faces;
    m_vExtentMin = b.extentMin, m_vExtentMax = b.extentMax, m_Params = b.params;
    m_vCentre = b.centre, m_vRestA = b.restA, m_vRestB = b.restB, m_qInitial = b.initial;
    m_iRef[0] = b.ref[0], m_iRef[1] = b.ref[1];
    return true;
}
