#pragma once
// Memory-tag tracker: a debugging aid that counts live records by kind.
//
// Every long-lived record registers a fixed tag when it is created
// (MemTracker::Add("strmesh")) and removes the same tag when it is freed. The
// tracker keeps one live count per distinct tag (names compare without regard
// to case, at most 32000 tags of at most 31 characters) and lists them on the
// console (`DropDebug`). It works only while the console variable `SystemDebug`
// is non-zero; otherwise every operation is one test and returns.
//
// Beside it, the four live-record counters below are plain integers that the
// creating code increments and decrements whatever `SystemDebug` holds:
// pair A: the engine, world objects and payloads, lights, meshes, textures,
//         sprites, fonts, the console, the game lists and the HUD;
// pair B: skinned meshes and animation, skeletons, characters, rag-dolls,
//         rigid-body particles, Bezier nodes, sound and glass shards.
// "Direct" counts heap records, "indirect" counts device objects (vertex
// buffers, textures, D3DX meshes, sound buffers, ...).
#include <string>
#include <unordered_map>

extern int g_iLiveDirectA;
extern int g_iLiveIndirectA;
extern int g_iLiveDirectB;
extern int g_iLiveIndirectB;

class MemTracker {
public:
    static constexpr int kMaxTags = 32000;
    static constexpr int kTagSize = 32;  // 31 characters and the terminator
    static constexpr int kCounterTextSize = 256;

    MemTracker();           // clears the tables
    virtual ~MemTracker();  // nothing further: no report at exit

    static MemTracker& Instance();
    static void Reset();    // clears the tables again

    // One more live record under the tag; the entry's new count (0 while off
    // or when the table is full).
    static int Add(const char* tag);
    // One record fewer; the entry's new count. An unknown tag prints
    // "Remove <tag> nie ma odpowiednika!" and changes nothing.
    static int Remove(const char* tag);
    // "*** Current memory allocations:" and one "%s: %i" line per live tag.
    static void Dump();

    // For the on-screen counter line (drawn by the 2-D pass while
    // `SystemDebug` is set): the text of the four counters, and the tag table.
    static void FormatCounters(char* out, int size);
    // Draws the counter line at the bottom left while `SystemDebug` is set
    // (MemTrackerDraw.cpp).
    static void DrawCounters();
    static int EntryCount();                    // entries in use
    static bool Entry(int index, const char*& tag, int& count);  // index 0..31999, false when unused

private:
    void clear();

    char m_names[kMaxTags][kTagSize];
    int m_counts[kMaxTags];
    unsigned char m_used[kMaxTags];
    int m_highWater = 0;  // entries at and above it have never been used
    int m_firstFree = 0;  // every entry below it is in use
    // The used entries by folded name: the same answers as a scan in index
    // order (a name is never in two used entries), without the scan.
    std::unordered_map<std::string, int> m_index;
};
