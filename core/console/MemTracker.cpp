#include "core/console/MemTracker.h"

#include <cstdio>
#include <cstring>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"

int g_iLiveDirectA = 0;
int g_iLiveIndirectA = 0;
int g_iLiveDirectB = 0;
int g_iLiveIndirectB = 0;

namespace {

// Tags are fixed literals of at most 31 characters; a longer one is handled as
// its first 31 characters both when it is added and when it is removed.
void CutTag(const char* tag, char (&out)[MemTracker::kTagSize]) {
    size_t n = strnlen(tag, MemTracker::kTagSize - 1);
    memcpy(out, tag, n);
    out[n] = '\0';
}

// Names compare with A-Z folded to lower case (CompareNames); the index keys
// are folded the same way.
std::string Folded(const char* name) {
    std::string s(name);
    for (char& c : s) c = FoldLower(c);
    return s;
}

}  // namespace

MemTracker::MemTracker() { clear(); }

MemTracker::~MemTracker() = default;

void MemTracker::clear() {
    memset(m_names, 0, sizeof(m_names));
    memset(m_counts, 0, sizeof(m_counts));
    memset(m_used, 0, sizeof(m_used));
    m_highWater = 0;
    m_firstFree = 0;
    m_index.clear();
}

MemTracker& MemTracker::Instance() {
    // Never destroyed: records freed by static destructors still find it.
    static MemTracker* tracker = new MemTracker;
    return *tracker;
}

void MemTracker::Reset() { Instance().clear(); }

int MemTracker::Add(const char* tag) {
    if (!g_Settings.SystemDebug || !tag) return 0;
    MemTracker& t = Instance();
    char name[kTagSize];
    CutTag(tag, name);
    std::string key = Folded(name);
    auto it = t.m_index.find(key);
    if (it != t.m_index.end()) return ++t.m_counts[it->second];
    // The first unused entry in index order.
    int i = t.m_firstFree;
    while (i < kMaxTags && t.m_used[i]) ++i;
    t.m_firstFree = i;
    if (i == kMaxTags) return 0;  // table full: nothing is recorded
    memcpy(t.m_names[i], name, sizeof(name));
    t.m_used[i] = 1;
    t.m_counts[i] = 1;
    t.m_index.emplace(std::move(key), i);
    if (i >= t.m_highWater) t.m_highWater = i + 1;
    return 1;
}

int MemTracker::Remove(const char* tag) {
    if (!g_Settings.SystemDebug || !tag) return 0;
    MemTracker& t = Instance();
    char name[kTagSize];
    CutTag(tag, name);
    auto it = t.m_index.find(Folded(name));
    if (it == t.m_index.end()) {
        Console::Print3("Remove ", tag, " nie ma odpowiednika!");
        return 0;
    }
    const int i = it->second;
    if (--t.m_counts[i] <= 0) {
        t.m_counts[i] = 0;
        t.m_used[i] = 0;  // the name stays until the entry is reused
        t.m_index.erase(it);
        if (i < t.m_firstFree) t.m_firstFree = i;
    }
    return t.m_counts[i];
}

void MemTracker::Dump() {
    if (!g_Settings.SystemDebug) return;
    MemTracker& t = Instance();
    Console::Print("*** Current memory allocations:");
    char line[Console::kPrintBuffer];
    for (int i = 0; i < t.m_highWater; ++i) {
        if (!t.m_used[i]) continue;
        snprintf(line, sizeof(line), "%s: %i", t.m_names[i], t.m_counts[i]);
        Console::Print(line);
    }
}

void MemTracker::FormatCounters(char* out, int size) {
    if (!out || size <= 0) return;
    snprintf(out, static_cast<size_t>(size),
             "Engine: direct:%i, indirect:%i. Models: direct:%i, indirect:%i",
             g_iLiveDirectA, g_iLiveIndirectA, g_iLiveDirectB, g_iLiveIndirectB);
}

int MemTracker::EntryCount() {
    const MemTracker& t = Instance();
    int n = 0;
    for (int i = 0; i < t.m_highWater; ++i) n += t.m_used[i] ? 1 : 0;
    return n;
}

bool MemTracker::Entry(int index, const char*& tag, int& count) {
    if (index < 0 || index >= kMaxTags) return false;
    const MemTracker& t = Instance();
    if (!t.m_used[index]) return false;
    tag = t.m_names[index];
    count = t.m_counts[index];
    return true;
}
