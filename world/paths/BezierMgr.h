#pragma once
// The level's Bezier paths: a list of nodes read from the world's side file
// (the world file's path with the extension "bzr"), each node one cubic
// segment from its own position to its successor's, and the per-frame motion
// of every world object whose path settings are active.
//
// There is one path manager; its operations are static members working on
// that one instance, so callers write BezierMgr::Load(path).
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

// One segment of a path. Allocated zeroed; the newest node heads the list.
struct BezierNode {
    static constexpr int kNameSize = 112;
    static constexpr int kTextSize = 128;
    static constexpr int kTableEntries = 501;

    char name[kNameSize];
    float pos[3];                    // P0
    float fixed_rotation[3];         // degrees: x pitch, y yaw, z roll
    float interpolation_rotation[3]; // degrees, blended towards the successor's
    float ksztalt1[3];               // P1
    float ksztalt2[3];               // P2
    float values[5];                 // [0] path speed, [1] roll (degrees)
    double length;                   // arc length; 0 without a successor
    uint8_t dont_follow;
    uint8_t emit_bomb;
    char gameai_set[kTextSize];
    char gameai_unset[kTextSize];
    char give_action_to_mesh[kTextSize];
    uint8_t blocker;
    uint8_t dont_render;
    uint8_t pause_in_node;
    float pause_pause_time;          // seconds
    double table[kTableEntries];     // distance step -> curve parameter
    BezierNode* successor;           // its pos is P3
    BezierNode* next;                // list link
    uint8_t visited;                 // scratch of the path walk
    double walked;                   // scratch: distance walked when first visited
    int32_t nr;
    int32_t next_in_path_nr;
};

class BezierMgr {
public:
    // Chords of the measuring at load.
    static constexpr int kChords = 40000;

    // Reads the side file, links and measures the nodes. False when the file
    // cannot be opened (the level then has no paths).
    static bool Load(const char* path);
    // Frees every node (world exit, shut-down).
    static void DeleteAll();
    // The first node of the list whose name matches; none for an empty name.
    static BezierNode* FindNode(const char* name);
    // Moves every object on a path by one frame.
    static void Update();

    // Head of the node list (newest first).
    static BezierNode* First();

    // ---- steps (public for tests and benchmarks) ----------------------------------
    // A zeroed node at the head of the list.
    static BezierNode* NewNode();
    // The segment's point at parameter t of n: P0 for t < 0 or without a
    // successor, P3 for t > n.
    static D3DXVECTOR3 Evaluate(const BezierNode* node, double t, double n);
    // Sum of n chords along the segment; 0 without a successor.
    static double ComputeLength(const BezierNode* node, int n);
    // Fills the node's table: the curve parameter of each 1/500 of its length.
    static void BuildDistanceTable(BezierNode* node, int n);

    // The place at `*distance` along the path from `start`. Every output but
    // `position` may be null; `speed`, `roll`, `rotation` and `dontFollow`
    // are written only when the place lies on a segment. At a path end (and
    // where the walk cannot go on: a cycle of length-0 nodes, a distance that
    // is not finite or too large for a lap to lower it) the place is that
    // node's pos, the distance becomes 0 and `end` is set; on a closed path
    // that has come round, `end` is set and the distance drops by the loop.
    static void Locate(BezierNode* start, double* distance, float* speed, float* roll, D3DXVECTOR3* position,
                       uint8_t* dontFollow, uint8_t* end, int* bombCount, BezierNode** node, int* blockerCount,
                       D3DXVECTOR3* rotation);
    // Locate, then the orientation along the path: the base rotation, the
    // node's fixed rotation and the interpolated one, looking towards the
    // place `lookAhead` further on, rolled about that direction. The
    // orientation stays as it was on a dont_follow node, at an end and where
    // the look-ahead place coincides.
    static void MoveObject(BezierNode* start, double* distance, float* speed, D3DXVECTOR3* position,
                           D3DXQUATERNION* orientation, uint8_t* end, int* bombCount, BezierNode** node,
                           int* blockerCount, const D3DXQUATERNION& baseRotation, float lookAhead);
    // One frame of one object's motion (steps 2 to 13 of Update).
    static void UpdateObject(EWorldObject* obj);
};
