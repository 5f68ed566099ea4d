#pragma once
// The level's Bezier paths: a list of nodes read from the world's side file
// (the world file's path with the extension "bzr"), each node one cubic
// segment from its own position to its successor's, and the per-frame motion
// of every world object whose path settings are active.
//
// There is one path manager; its operations are static members working on
// that one instance, so callers write BezierMgr::Load(path).
#include <cstdint>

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
    int32_t nr;
    int32_t next_in_path_nr;
};

class BezierMgr {
public:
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
};
