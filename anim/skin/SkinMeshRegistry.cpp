// The registry of loaded skinned models and the sharing of one directory's
// binary animations between its models.
#include "anim/skin/SkinMeshRegistry.h"

#include <cstring>
#include <string>

#include "anim/animation/SkinAnimation.h"
#include "anim/animation/ZCAnimationNode.h"
#include "anim/skin/CSkinMesh.h"
#include "anim/skin/SkinTags.h"
#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "platform/fs/FileSystem.h"

// Keeps loaded models in a linked list and hands out counted entries by path. Get searches the
// list and loads only on a miss; a new model then joins the animation set of a model from the same
// directory or reads the .bin files itself. A model's slot in its set is also its index in the
// tracks' targets. Release deletes the model with the last reference, and ReleaseAnimations frees
// a shared list only once its set is empty.
SkinMeshRegistryImpl SkinMeshRegistry;

namespace {

// The path up to its last backslash, without it (the whole path when it has none).
std::string Directory(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? std::string(path, size_t(slash - path)) : std::string(path);
}

void Report(const char* format, const char* path) {
    char line[Console::kPrintBuffer];
    std::snprintf(line, sizeof line, format, path);
    WriteLog(line);
    Console::Print(line);
}

}  // namespace

ZVoSkinMesh::ZVoSkinMesh() { skintags::Add("ZVoSkinMesh"); }
ZVoSkinMesh::~ZVoSkinMesh() { skintags::Remove("ZVoSkinMesh"); }
strSkinMeshVoAnimationSet::strSkinMeshVoAnimationSet() { skintags::Add("strSkinMeshVoAnimationSet"); }
strSkinMeshVoAnimationSet::~strSkinMeshVoAnimationSet() { skintags::Remove("strSkinMeshVoAnimationSet"); }

ZVoSkinMesh* SkinMeshRegistryImpl::Get(const char* path) {
    if (!path) return nullptr;
    for (ZVoSkinMesh* e = m_pHead; e; e = e->next)
        if (CompareNames(e->path, path) == 0) {
            ++e->references;
            return e;
        }
    // A path that does not fit the entry is refused like a missing model.
    auto* model = new CSkinMesh;
    // The longest path accepted is 259 characters, which leaves room for the terminator in the
    // entry; a longer one never reaches Load.
    if (std::strlen(path) >= size_t(ZVoSkinMesh::kPathSize) ||
        !model->Load(path, m_pDevice ? m_pDevice : Engine.m_pDevice)) {
        Report("\nThere's no skinmesh: %s", path);
        delete model;
        return nullptr;
    }
    auto* entry = new ZVoSkinMesh;
    StrCopy(entry->path, path);
    entry->root = model;
    entry->references = 1;
    entry->next = m_pHead;
    m_pHead = entry;

    const std::string dir = Directory(path);
    for (ZVoSkinMesh* e = m_pHead; e; e = e->next) {
        // The new entry is already at the head, so the search meets it first and has to skip it.
        if (e->root == model || CompareNames(Directory(e->path).c_str(), dir.c_str()) != 0) continue;
        CSkinMesh* other = e->root;
        // A set is made only when a second model of the directory arrives; the earlier model joins
        // first and takes slot 0.
        if (!other->m_pSharedSets) {
            other->m_pSharedSets = new strSkinMeshVoAnimationSet;
            other->JoinAnimationSet(other->m_pSharedSets);
        }
        // A full set is passed over. With none released, the 13th model of a directory finds no
        // room and reads its own copy; the 14th then meets the 13th, which has no set yet, and
        // starts a second set with it.
        if (other->m_pSharedSets->count < strSkinMeshVoAnimationSet::kSlots) {
            // The list must be in place before the join, which walks it to bind the tracks to this
            // model's frames.
            model->m_pAnimations = other->m_pAnimations;
            model->m_pSharedSets = other->m_pSharedSets;
            model->JoinAnimationSet(model->m_pSharedSets);
            return entry;
        }
    }
    const std::string folder = dir + "\\animations\\";
    for (const pfs::FoundFile& f : pfs::FindFiles((folder + "*.bin").c_str())) {
        if (f.isDirectory) continue;
        const std::string file = folder + f.name;
        if (!model->LoadBinAnimation(file.c_str())) Report("\nProblem with skinmesh's animation: %s", file.c_str());
    }
    return entry;
}

void SkinMeshRegistryImpl::Release(ZVoSkinMesh* entry) {
    if (!entry) return;
    if (entry->references > 0) --entry->references;
    if (entry->references > 0) return;
    for (ZVoSkinMesh** p = &m_pHead; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            break;
        }
    delete entry->root;  // releases its animations first
    delete entry;
}

void CSkinMesh::JoinAnimationSet(strSkinMeshVoAnimationSet* set) {
    if (!set) return;
    int slot = -1;
    // The lowest free slot is taken, so one left by a released model is used again and its old
    // targets are overwritten.
    for (int i = 0; i < strSkinMeshVoAnimationSet::kSlots && slot < 0; ++i)
        if (!set->slots[i]) slot = i;
    if (slot < 0) return;
    set->slots[slot] = this;
    ++set->count;
    for (ZSkinMeshVoAnimation* a = m_pAnimations; a; a = a->next)
        for (ZSkinMeshNodeAnimation* t = a->tracks; t; t = t->next) t->targets[slot] = FindFrame(t->name);
}

void CSkinMesh::ReleaseAnimations() {
    delete m_pAnimationRoot;
    m_pAnimationRoot = nullptr;
    if (!m_pSharedSets) {
        FreeBinAnimations();
        return;
    }
    strSkinMeshVoAnimationSet* set = m_pSharedSets;
    for (CSkinMesh*& s : set->slots)
        if (s == this) {
            s = nullptr;
            --set->count;
        }
    m_pSharedSets = nullptr;
    if (set->count > 0) {
        m_pAnimations = nullptr;  // left to the others
        return;
    }
    // The last member still points at the list, so it frees the list here and then the set.
    FreeBinAnimations();
    delete set;
}
