#pragma once
// Memory tags of the skinned-model records (counted as pair B): heap records
// in the direct counter, device and mesh-library objects in the indirect one.
#include "core/console/MemTracker.h"

namespace skintags {

inline void Add(const char* tag) {
    MemTracker::Add(tag);
    ++g_iLiveDirectB;
}
inline void Remove(const char* tag) {
    MemTracker::Remove(tag);
    --g_iLiveDirectB;
}
// An interface obtained from the mesh or file library.
inline void AddCom(const char* tag) {
    MemTracker::Add(tag);
    ++g_iLiveIndirectB;
}
// Releases an interface taken under `tag` and clears the pointer.
template <class T>
void ReleaseCom(T*& p, const char* tag) {
    if (!p) return;
    p->Release();
    p = nullptr;
    MemTracker::Remove(tag);
    --g_iLiveIndirectB;
}

}  // namespace skintags

namespace skintags {

// Holds an interface under its tag for the scope (released on the way out,
// also when an exception passes).
template <class T>
class Held {
public:
    Held(T* p, const char* tag) : m_p(p), m_tag(tag) {
        if (m_p) AddCom(m_tag);
    }
    ~Held() { ReleaseCom(m_p, m_tag); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }

private:
    T* m_p;
    const char* m_tag;
};

}  // namespace skintags
