/*
 * Turns texture file names into records in numbered slots, loads their Direct3D textures and binds
 * them to stages. Init builds a list of the texture files on disk and marks it from the scripts;
 * LoadTexture then copies those marks into the record it makes. A name already loaded gives the
 * existing record and no uses are counted, so FreeTexture ends a record for all its holders.
 * Meshes register through AddMeshUser, and DeleteUnused frees the records that neither a mesh nor
 * a link from a used record keeps.
 */
#include "world/texture/ETextureMgr.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/base/Random.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/fs/FileSystem.h"
#include "world/effects/EffectMgr.h"

using namespace pgfx;

// The deferred constructor opens no file, because globals of other sources, the file layer's
// included, may not be constructed yet. Init reads the substitutes later.
ETextureMgr TextureMgr(ETextureMgr::kDeferSubstitutes);

namespace {

// The part after the last backslash.
const char* ShortName(const char* name) {
    // Only a backslash separates directories here; a name without one is returned whole.
    const char* s = std::strrchr(name, '\\');
    return s ? s + 1 : name;
}

// The last four characters of `text` under CompareNames.
bool EndsWith4(const char* text, const char* ext) {
    // `ext` must be four characters long, dot included, as exactly that many are compared.
    const size_t n = std::strlen(text);
    return n >= 4 && CompareNames(text + n - 4, ext) == 0;
}

bool IsTexturePath(const char* path) { return EndsWith4(path, ".tga") || EndsWith4(path, ".dds"); }

// The name less its last four characters ("" for shorter names).
std::string CutExtension(const char* name) {
    // The last four characters go without a look at what they are: "wall.tga" gives "wall", and
    // ".tga" alone gives "".
    const size_t n = std::strlen(name);
    return n > 4 ? std::string(name, n - 4) : std::string();
}

// A path written the way the scan builds it (".\models\wall.tga") as the
// game path the file layer takes.
const char* GamePath(const char* path) {
    while (path[0] == '.' && path[1] == '\\') path += 2;
    // The result points into the argument, so it lasts only as long as that string.
    return path;
}

// A numbered file: the path ends in a run of digits just before its last
// four characters, and the character before the run is a non-digit other
// than the path's first character. Gives the prefix (up to the run) and the
// run's value.
bool SplitNumbered(const char* path, std::string& prefix, long long& start) {
    const size_t n = std::strlen(path);
    if (n < 5) return false;
    // `end` marks where the last four characters begin, and `begin` walks left over the digits.
    // ".\fx\fire12.tga" gives the prefix ".\fx\fire" and the value 12.
    size_t end = n - 4, begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(path[begin - 1]))) --begin;
    if (begin == end || begin < 2) return false;  // no digits, or the run starts at the first character
    // Nine digits also keep the value within an int, to which LoadFrames narrows it.
    if (end - begin > 9) return false;            // a number this long is no frame number
    prefix.assign(path, begin);
    start = std::strtoll(std::string(path + begin, end - begin).c_str(), nullptr, 10);
    return true;
}

// Numbers are written without leading zeros and the extension is ".tga" whatever the first file
// had: "fire" and 7 give "fire7.tga". Frame files have to be named that way to be found.
std::string Numbered(const std::string& prefix, long long n) { return prefix + std::to_string(n) + ".tga"; }

void Trace(const char* text) { WriteTech(text); }

}  // namespace

ETextureMgr::ETextureMgr() {
    ReadSubstitutes();
}

// m_bSubstitutesRead stays as it was, and that is how Init knows the list is still to be read.
ETextureMgr::ETextureMgr(DeferSubstitutes) {}

ETextureMgr::~ETextureMgr() {
    while (m_pPaths) {
        strtexturepaths* next = m_pPaths->next;
        MemTracker::Remove("strtexturepaths");
        delete m_pPaths;
        m_pPaths = next;
    }
    while (m_pSubstitutes) {
        strtexturesubstitutes* next = m_pSubstitutes->next;
        MemTracker::Remove("strtexturesubstitutes");
        delete m_pSubstitutes;
        m_pSubstitutes = next;
    }
    // Records still alive at exit: their memory goes, their device textures
    // belong to a device that may already be gone and are left to it.
    while (m_pTextures) {
        strtexture* next = m_pTextures->next;
        // The user nodes belong to the record; the meshes they point at do not and are left alone.
        while (m_pTextures->meshUsers) {
            strlistameshy* n = m_pTextures->meshUsers->next;
            delete m_pTextures->meshUsers;
            m_pTextures->meshUsers = n;
        }
        delete m_pTextures;
        m_pTextures = next;
    }
}

// ---- disk scan and property files ---------------------------------------------

void ETextureMgr::ScanDirectory(const char* dir) {
    // Each level of the recursion lengthens the path, so this limit also bounds its depth.
    if (!dir || !*dir || std::strlen(dir) > 768) return;
    const std::string pattern = std::string(dir) + "\\*.*";
    for (const pfs::FoundFile& f : pfs::FindFiles(GamePath(pattern.c_str()))) {
        // This drops "." and "..", which would send the recursion round in circles, and other
        // names that begin with a dot.
        if (f.name.empty() || f.name[0] == '.') continue;
        const std::string path = std::string(dir) + "\\" + f.name;
        if (f.isDirectory) ScanDirectory(path.c_str());
        else AddPath(path.c_str());
    }
}

void ETextureMgr::AddPath(const char* path) {
    if (!path || std::strlen(path) < 5 || !IsTexturePath(path)) return;
    // The bad path is logged, the engine is asked to quit and the file gets no entry; the scan
    // goes on with the next one.
    if (!IsValidFileName(path)) {
        WriteLog(path);
        Engine.RequestQuit();
        return;
    }
    auto* p = new strtexturepaths();
    MemTracker::Add("strtexturepaths");
    const char* file = ShortName(path);
    StrCopy(p->fileName, file);
    StrCopy(p->fullPath, path);
    // The name without its extension is the key of FindPath and PairTwins, which lets a .tga and a
    // .dds of one name match.
    StrCopy(p->baseName, CutExtension(file).c_str());
    p->tga = EndsWith4(path, ".tga") ? 1 : 0;
    // New entries go to the front, so among files of equal base name FindPath meets the one
    // scanned last.
    p->next = m_pPaths;
    if (m_pPaths) m_pPaths->previous = p;
    m_pPaths = p;
}

strtexturepaths* ETextureMgr::FindPath(const char* name) const {
    if (!name) return nullptr;
    // The extension asked for is ignored: "wall.tga" also finds wall.dds. The name must come
    // without a directory, as base names hold none.
    const std::string base = CutExtension(name);
    for (strtexturepaths* p = m_pPaths; p; p = p->next) {
        // A paired .tga gives way to its .dds. Before PairTwins has run there are no twins, so the
        // script marks go to the entry found first.
        if (CompareNames(p->baseName, base.c_str()) == 0) return (p->tga && p->twin) ? p->twin : p;
    }
    return nullptr;
}

void ETextureMgr::PairTwins() {
    for (strtexturepaths* r = m_pPaths; r; r = r->next) {
        if (!r->tga || !r->next) continue;
        // Only later entries are searched. When the .dds stands before its .tga, FindPath meets it
        // first and the script has marked it directly, so there is nothing to copy.
        for (strtexturepaths* d = r->next; d; d = d->next) {
            if (d->tga || CompareNames(d->baseName, r->baseName) != 0) continue;
            r->twin = d;
            // Marks the twin as taken: the test above then passes over it when another .tga of the
            // same name looks for a partner.
            d->tga = r->tga;
            // FindPath hands out the twin in place of the .tga, so a mark set on the .tga reaches
            // LoadTexture only if it is copied here.
            d->transparent = r->transparent;
            d->translucent = r->translucent;
            d->additive = r->additive;
            d->twoSided = r->twoSided;
            d->do_not_render = r->do_not_render;
            d->emboss = r->emboss;
            d->specular = r->specular;
            d->animated = r->animated;
            d->FPS = r->FPS;
            d->priority = r->priority;
            d->no_fog = r->no_fog;
            d->no_light = r->no_light;
            StrCopy(d->grow, r->grow);
            d->mipmaps = r->mipmaps;
            break;
        }
    }
}

void ETextureMgr::ReadTexturesTxt() {
    FILE* f = pfs::Open("scripts\\textures.txt", "rt");
    if (!f) return;
    static const char* const kMaterials[] = {"cement", "metal", "wood", "sand", "snow", "grass", "water", "ice"};
    strtexturepaths* cur = nullptr;
    char line[257];
    for (;;) {
        ReadLine(f, line, 256);
        if (std::feof(f)) break;  // a last line without a line break is not read
        char arg[520];
        // Copied out of the line so that TrimRight can shorten the argument while the first word
        // is still compared in `line`.
        StrCopy(arg, RestOfLine(line));
        TrimRight(arg);
        if (FirstWordIs(line, "texture")) {
            // The lines that follow describe this texture. An unknown name leaves cur null, and
            // its lines are skipped up to the next `texture`.
            cur = FindPath(arg);
            if (cur) {
                // A repeated entry is reported but still applied on top of the first; since flags
                // are only switched on, the second cannot clear one.
                if (cur->listed) {
                    char msg[300];
                    StrCopy(msg, cur->fileName);
                    StrAppend(msg, " - Kolejny wpis!");
                    Console::Print(msg);
                }
                cur->listed = 1;
            }
            continue;
        }
        if (!cur) continue;
        if (FirstWordIs(line, "transparent")) cur->transparent = 1;
        else if (FirstWordIs(line, "translucent")) cur->translucent = 1;
        else if (FirstWordIs(line, "additive")) cur->additive = 1;
        else if (FirstWordIs(line, "2sided")) cur->twoSided = 1;
        else if (FirstWordIs(line, "priority")) cur->priority = 1;
        else if (FirstWordIs(line, "emboss")) cur->emboss = 1;
        else if (FirstWordIs(line, "specular")) cur->specular = 1;
        else if (FirstWordIs(line, "no_fog")) cur->no_fog = 1;
        else if (FirstWordIs(line, "no_light")) cur->no_light = 1;
        else if (FirstWordIs(line, "do_not_render")) cur->do_not_render = 1;
        else if (FirstWordIs(line, "animated")) cur->animated = 1;
        else if (FirstWordIs(line, "FPS")) {
            // A frame rate the clock can use: finite and within float range
            // (NaN fails the test); another is reported and the rate kept.
            const double fps = std::strtod(arg, nullptr);
            if (fps >= -double(FLT_MAX) && fps <= double(FLT_MAX)) {
                cur->FPS = float(fps);
            } else {
                char msg[600];
                StrCopy(msg, cur->fileName);
                StrAppend(msg, " - bad FPS: ");
                StrAppend(msg, arg);
                Console::Print(msg);
            }
        }
        else if (FirstWordIs(line, "mipmaps")) cur->mipmaps = int(std::strtol(arg, nullptr, 10));
        else if (FirstWordIs(line, "weapon")) StrCopy(cur->weapon, arg);
        else if (FirstWordIs(line, "bump")) StrCopy(cur->bump, arg);
        else if (FirstWordIs(line, "bumped_specular")) StrCopy(cur->bumped_specular, arg);
        else if (FirstWordIs(line, "bump_plus_specular")) StrCopy(cur->bump_plus_specular, arg);
        else if (FirstWordIs(line, "bump_water")) StrCopy(cur->bump_water, arg);
        else if (FirstWordIs(line, "bump_fpp")) StrCopy(cur->bump_fpp, arg);
        else if (FirstWordIs(line, "cloud_shadow")) {
            // Kept only when more than two texture blend stages are available; otherwise the name
            // stays empty and AddMeshUser loads no cloud shadow.
            if (g_Settings.g_iMaxTextureBlendStages > 2) StrCopy(cur->cloud_shadow, arg);
        } else if (FirstWordIs(line, "grow")) StrCopy(cur->grow, arg);
        else {
            // The position in kMaterials is the number stored, so "wood" gives 2; reordering the
            // list would change the material of existing textures.
            for (int m = 0; m < 8; ++m)
                if (FirstWordIs(line, kMaterials[m])) cur->material = m;
        }
    }
    std::fclose(f);
}

void ETextureMgr::ReadSubstitutes() {
    // Set before the file is opened, so a missing file is not looked for again in Init.
    m_bSubstitutesRead = true;
    FILE* f = pfs::Open("scripts\\texture_substitutes.txt", "rt");
    if (!f) return;
    char line[256];
    for (;;) {
        const int n = ReadLine(f, line, 255);
        // The end is noted but acted on after the line is handled, so here a last line without a
        // line break still counts.
        const bool atEnd = std::feof(f) != 0;
        if (n > 0 || !atEnd) {
            char arg[520];
            StrCopy(arg, RestOfLine(line));
            TrimRight(arg);
            if (FirstWordIs(line, "texture")) {
                auto* s = new strtexturesubstitutes();
                MemTracker::Add("strtexturesubstitutes");
                // Names of four characters or fewer are kept whole, as CutExtension would make
                // them empty and lose the key.
                const std::string base = std::strlen(arg) > 4 ? CutExtension(arg) : std::string(arg);
                StrCopy(s->base, base.c_str());
                s->next = m_pSubstitutes;
                if (m_pSubstitutes) m_pSubstitutes->previous = s;
                m_pSubstitutes = s;
            } else if (FirstWordIs(line, "substitute")) {
                // The list head is the latest `texture` line, to which a `substitute` belongs. One
                // before any `texture`, or beyond kMaxNames, is dropped.
                strtexturesubstitutes* s = m_pSubstitutes;
                if (s && s->count < unsigned(strtexturesubstitutes::kMaxNames)) StrCopy(s->names[s->count++], arg);
            }
        }
        if (atEnd) break;
    }
    std::fclose(f);
}

// ---- lifecycle -------------------------------------------------------------------

void ETextureMgr::Init() {
    Trace("ETextureMgr::Init");
    if (!m_bSubstitutesRead) ReadSubstitutes();
    // The order of these three matters: the script can mark only entries the scan has made, and
    // PairTwins copies the marks the script has set.
    ScanDirectory(".");
    ReadTexturesTxt();
    PairTwins();
    // LoadCompanion gives this format to the companions of animation frames; still companions keep
    // the format of their file.
    m_CompanionFrameFormat = D3DFMT_A8R8G8B8;

    // The bump effects live on the device the textures are made on; the
    // effect manager may not have been given it yet at this point of start-up.
    if (!g_EffectMgr.Device()) g_EffectMgr.SetDevice(m_pDevice);
    struct EffectRow {
        EffectRecord** handle;
        const char* name;
        const char* file;
        const char* label;
        bool console;
    };
    const EffectRow rows[] = {
        {&m_hBump, "Bump", "effects\\bump.fx", "m_hBump", true},
        {&m_hBumpedSpecular, "BumpedSpecular", "effects\\bumped_specular.fx", "m_hBumpedSpecular", true},
        {&m_hBumpPlusSpecular, "BumpPlusSpecular", "effects\\bump_plus_specular.fx", "m_hBumpPlusSpecular", false},
        {&m_hBumpWater, "BumpWater", "effects\\bump_water.fx", "m_hBumpWater", false},
    };
    // A failed effect leaves its handle null and start-up goes on; records that name it then carry
    // a null effect. Failures of rows with `console` set are also shown to the player.
    for (const EffectRow& r : rows) {
        *r.handle = g_EffectMgr.CreateEffect(r.name, r.file);
        char msg[64];
        StrCopy(msg, r.label);
        StrAppend(msg, *r.handle ? " Created!" : " Failed!");
        Trace(msg);
        if (!*r.handle && r.console) Console::Print(msg);
    }
}

void ETextureMgr::Shutdown() {
    // Records go before the effects, since they hold pointers to effect records. The device must
    // still exist, as textures are released on it.
    DeleteAll();
    g_EffectMgr.Release();
    m_hBump = m_hBumpedSpecular = m_hBumpPlusSpecular = m_hBumpWater = nullptr;
}

void ETextureMgr::DeleteAll() {
    while (m_pTextures) FreeTexture(m_pTextures);
}

// ---- loading -----------------------------------------------------------------------

int ETextureMgr::GetTexture(const char* fileName, bool noMipmaps) {
    // 0 stands for no texture, which is why LoadTexture hands out slots from 1.
    if (!fileName || !*fileName) return 0;
    strtexture* r = LoadTexture(fileName, noMipmaps);
    return r ? r->slot : 0;
}

strtexture* ETextureMgr::FindLoaded(const char* shortName) const {
    // Compares the short name with its extension. Files of one name in different directories
    // therefore share a record, while "wall.tga" and "wall.dds" get one each.
    for (strtexture* t = m_pTextures; t; t = t->next)
        if (CompareNames(t->name, shortName) == 0) return t;
    return nullptr;
}

// Takes the pointer by reference and clears it, so a second call does nothing. The tracker and
// counter steps undo those at the end of LoadStill.
void ETextureMgr::ReleaseTexture(GfxTexture*& texture) {
    if (!texture) return;
    texture->Release();
    texture = nullptr;
    MemTracker::Remove("Texture");
    --g_iLiveIndirectA;
}

// Returns a texture the caller owns and gives back through ReleaseTexture, or null. A null is not
// fatal here; the caller stores it or skips the frame.
GfxTexture* ETextureMgr::LoadStill(const char* path, bool reduced, unsigned mipLevels, bool fileFormat,
                                   D3DFORMAT format, strtexture* sizeRecord) {
    if (!m_pDevice) return nullptr;
    const char* gamePath = GamePath(path);
    GfxTexture* tex = nullptr;
    HRESULT hr = D3D_OK;
    if (reduced) {
        // The file's size and format; half the size when a side exceeds 256
        // (unless the device's texture-size divisor is 1).
        D3DXIMAGE_INFO info{};
        hr = D3DXGetImageInfoFromFile(gamePath, &info);
        if (DxFailed(hr)) {
            if (hr == D3DXERR_INVALIDDATA) WriteLog(D3DXGetLastTextureError());
            return nullptr;
        }
        // The size noted is the file's own, before any halving, and it is noted on this reduced
        // path alone.
        if (sizeRecord) {
            sizeRecord->width = info.Width;
            sizeRecord->height = info.Height;
            sizeRecord->fileFormat = info.Format;
        }
        // One long side is enough to halve both: 512 x 128 becomes 256 x 64, while 256 x 256
        // stays.
        unsigned divisor = (info.Width > 256 || info.Height > 256) ? 2 : 1;
        if (g_Settings.g_iTextureDivisor == 1) divisor = 1;
        // Integer division would turn a side of 1 into 0, which is no texture size, so at least 1
        // is kept.
        const UINT w = std::max(1u, info.Width / divisor), h = std::max(1u, info.Height / divisor);
        hr = D3DXCreateTextureFromFileEx(m_pDevice, gamePath, w, h, mipLevels, 0, fileFormat ? info.Format : format,
                                         D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr,
                                         nullptr, &tex);
    } else {
        // At full size D3DX chooses levels and format itself; mipLevels, fileFormat and format
        // have no effect here.
        hr = D3DXCreateTextureFromFile(m_pDevice, gamePath, &tex);
    }
    if (DxFailed(hr) || !tex) {
        // A damaged picture file is refused with its reason in the error log;
        // the texture stays empty and the game goes on.
        if (hr == D3DXERR_INVALIDDATA) WriteLog(D3DXGetLastTextureError());
        return nullptr;
    }
    MemTracker::Add("Texture");
    ++g_iLiveIndirectA;
    return tex;
}

void ETextureMgr::ExtractTexture(const char* path, const char* name) {
    // A "misc" anywhere in the path, directory or file name, leaves the file out.
    if (ContainsNoCase(path, "misc")) return;
    const size_t pn = std::strlen(path);
    // The base comes from the name asked for and the extension from the file really read:
    // "wall.tga" loaded from a wall.dds is written as "!textures\wall.dds".
    std::string dest = std::string("!textures\\") + CutExtension(name) + (pn >= 4 ? path + pn - 4 : "");
    if (std::strlen(name) <= 4) dest = std::string("!textures\\") + (pn >= 4 ? path + pn - 4 : "");
    pfs::Copy(GamePath(path), dest.c_str(), true);  // a failed copy is ignored
}

strtexture* ETextureMgr::LoadTexture(const char* fileName, bool noMipmaps) {
    if (!fileName || !*fileName) return nullptr;
    const char* shortName = ShortName(fileName);
    // Returned as it was first loaded; noMipmaps is not looked at again.
    if (strtexture* r = FindLoaded(shortName)) return r;

    int slot = 0;
    // The lowest free slot is taken, so a number given up by FreeTexture is soon used for another
    // texture.
    for (int i = 1; i < kSlots; ++i)
        if (!m_pSlots[i]) {
            slot = i;
            break;
        }
    // A full table ends the call before a record exists, so nothing has to be undone.
    if (!slot) return nullptr;
    m_uFreeSlot = unsigned(slot);

    if (g_Settings.raporttextures) {
        char line[600];
        StrCopy(line, "texture ");
        StrAppend(line, shortName);
        WriteLog(line, "!textures.txt");
    }

    auto* rec = new strtexture();
    MemTracker::Add("strtexture");
    MemTracker::Add("::ETextureMgr::strtexture");
    ++g_iLiveDirectA;
    rec->slot = slot;
    // The record enters the list and its slot before anything is loaded and stays there if loading
    // fails. A later request for the name gets that empty record instead of trying the disk again.
    rec->next = m_pTextures;
    if (m_pTextures) m_pTextures->previous = rec;
    m_pTextures = rec;
    m_pSlots[slot] = rec;

    const strtexturepaths* p = FindPath(shortName);
    // A file the scan did not list is tried by its bare name, with the record's default marks.
    const char* loadPath = shortName;
    if (p) {
        loadPath = p->fullPath;
        rec->transparent = p->transparent;
        rec->translucent = p->translucent;
        rec->additive = p->additive;
        rec->twoSided = p->twoSided;
        rec->do_not_render = p->do_not_render;
        rec->emboss = p->emboss;
        rec->specular = p->specular;
        rec->material = p->material;
        rec->animated = p->animated;
        rec->FPS = p->FPS;
        rec->no_fog = p->no_fog;
        rec->no_light = p->no_light;
        rec->priority = p->priority;
    }
    if (std::strlen(shortName) >= 4) {
        const std::string base = CutExtension(shortName);
        for (strtexturesubstitutes* s = m_pSubstitutes; s; s = s->next)
            if (CompareNames(s->base, base.c_str()) == 0) {
                // The record only points at the entry; the manager owns it and frees it in its
                // destructor.
                rec->substitutes = s;
                break;
            }
    }

    // Both checks run: a missing file of another kind gets both lines.
    bool missing = false;
    if (!FileExists(GamePath(loadPath))) {
        WriteLog(loadPath);
        WriteLog("Texture does not exist!");
        missing = true;
    }
    if (!IsTexturePath(loadPath)) {
        WriteLog(loadPath);
        WriteLog("Bad Format!");
        missing = true;
    }

    // Textures marked `priority` keep their full size even when smaller ones are forced.
    const bool reduced = g_Settings.ForceSmallerTextures && !rec->priority;
    // A negative count becomes 0, which D3DX takes as the full chain; a file without an entry gets
    // 4 levels.
    const unsigned mipmaps = p ? unsigned(std::max(p->mipmaps, 0)) : 4u;
    if (rec->animated) {
        // A missing animated texture merely leaves the record without frames, whereas a missing
        // still one asks the engine to quit.
        if (!missing) LoadFrames(rec, p, loadPath);
    } else if (missing) {
        Engine.RequestQuit();
    } else {
        rec->texture = LoadStill(loadPath, reduced, noMipmaps ? 1u : mipmaps, true, D3DFMT_UNKNOWN, rec);
        if (rec->texture && g_Settings.extractusedtextures) ExtractTexture(loadPath, shortName);
        if (p) {
            // The two arrays run in step, and the first name that is not empty wins: with both
            // `weapon` and `bump` set, only the weapon companion is loaded. It has no effect and
            // sets a flag instead.
            const char* names[] = {p->weapon, p->bump, p->bumped_specular, p->bump_plus_specular, p->bump_water};
            EffectRecord* effects[] = {nullptr, m_hBump, m_hBumpedSpecular, m_hBumpPlusSpecular, m_hBumpWater};
            for (int i = 0; i < 5; ++i) {
                if (!names[i][0]) continue;
                // A frame of -1 asks for the still companion, not one tied to an animation frame.
                LoadCompanion(rec, p, names[i], -1, 0);
                if (i == 0) rec->weapon = 1;
                else rec->effect = effects[i];
                break;
            }
        }
    }

    // Set before the substitutes load. If two textures name each other, the inner request finds
    // this record by name, where without it the calls would recurse until the slots ran out.
    StrCopy(rec->name, shortName);
    if (rec->substitutes) {
        // Copied first: loading a substitute may read other entries.
        const strtexturesubstitutes subs = *rec->substitutes;
        // The result is not needed; the point is to have them loaded, because PickSubstitute
        // searches loaded records only.
        for (unsigned i = 0; i < subs.count; ++i) GetTexture(subs.names[i], false);
    }
    return rec;
}

void ETextureMgr::LoadFrames(strtexture* rec, const strtexturepaths* p, const char* loadPath) {
    std::string prefix;
    long long start = 0;
    // Without a number before the extension there is no series to follow, and the record keeps no
    // frames.
    if (!SplitNumbered(loadPath, prefix, start)) return;
    const bool reduced = g_Settings.ForceSmallerTextures && !rec->priority;
    const unsigned mipmaps = p ? unsigned(std::max(p->mipmaps, 0)) : 4u;
    unsigned k = 0;
    // Numbers are tried from the one in the path upwards, kMaxFrames of them, and a missing one
    // does not end the search.
    for (int i = 0; i < strtexture::kMaxFrames; ++i) {
        const std::string frame = Numbered(prefix, start + i);
        GfxTexture* tex = LoadStill(frame.c_str(), reduced, mipmaps, true, D3DFMT_UNKNOWN, rec);
        if (!tex) continue;
        // Loaded frames are packed without holes: files 3, 4 and 6 become frames 0, 1 and 2.
        // BindRecord relies on this when it turns time into an index.
        rec->frames[k] = tex;
        if (p) {
            const char* names[] = {p->bump, p->bumped_specular, p->bump_plus_specular, p->bump_water};
            EffectRecord* effects[] = {m_hBump, m_hBumpedSpecular, m_hBumpPlusSpecular, m_hBumpWater};
            for (int b = 0; b < 4; ++b) {
                if (!names[b][0]) continue;
                LoadCompanion(rec, p, names[b], int(k), int(start));
                rec->effect = effects[b];
                break;
            }
        }
        ++k;
    }
    rec->frameCount = k;
}

void ETextureMgr::LoadCompanion(strtexture* rec, const strtexturepaths* /*owner*/, const char* name, int frame,
                                int start) {
    if (!name || !*name) return;
    const char* shortName = ShortName(name);
    const strtexturepaths* cp = FindPath(shortName);
    std::string path = cp ? cp->fullPath : shortName;
    // For an animation frame the companion's own number is replaced by frame + start: frame 2 of a
    // series that starts at 3 reads companion number 5. A companion without a number is loaded
    // from the same file for each frame.
    if (frame >= 0) {
        std::string prefix;
        long long first = 0;
        if (SplitNumbered(path.c_str(), prefix, first)) path = Numbered(prefix, (long long)frame + start);
    }
    bool missing = false;
    if (!FileExists(GamePath(path.c_str()))) {
        WriteLog(path.c_str());
        WriteLog("Texture does not exist!");
        missing = true;
    }
    if (!IsTexturePath(path.c_str())) {
        WriteLog(path.c_str());
        WriteLog("Bad Format!");
        missing = true;
    }
    // A missing companion asks the engine to quit even when the texture itself has loaded.
    if (missing) {
        Engine.RequestQuit();
        return;
    }
    // The priority of the texture decides here, not that of the companion's own entry.
    const bool reduced = g_Settings.ForceSmallerTextures && !rec->priority;
    GfxTexture* tex;
    if (frame < 0) {
        // The null record keeps the companion's size from overwriting the size of the texture it
        // belongs to.
        tex = LoadStill(path.c_str(), reduced, D3DX_DEFAULT, true, D3DFMT_UNKNOWN, nullptr);
        // What the record held before is released after the new load, so calling this again
        // replaces the companion without leaking it.
        ReleaseTexture(rec->companion);
        rec->companion = tex;
    } else {
        if (frame >= strtexture::kMaxFrames) return;
        tex = LoadStill(path.c_str(), reduced, D3DX_DEFAULT, false, m_CompanionFrameFormat, nullptr);
        ReleaseTexture(rec->companionFrames[frame]);
        rec->companionFrames[frame] = tex;
    }
    if (tex && g_Settings.extractusedtextures) ExtractTexture(path.c_str(), shortName);
}

// ---- binding -------------------------------------------------------------------------

void ETextureMgr::SetTexture(int stage, int slot) {
    strtexture* r = Record(slot);
    // An unknown slot changes nothing, so the stage keeps the texture bound before.
    if (!r) return;
    // Binds the still texture and does not move the animation on; frames are chosen in BindRecord.
    if (m_pDevice && stage >= 0) m_pDevice->SetTexture(DWORD(stage), r->texture);
    // The device accepts stages beyond kStages, but the notes kept here do not reach that far.
    // FreeTexture clears them when a texture goes.
    if (stage >= 0 && stage < kStages) {
        m_pStageTextures[stage] = r->texture;
        m_pStageCompanions[stage] = r->companion;
    }
}

GfxTexture* ETextureMgr::BindRecord(int stage, strtexture* r) {
    if (!r) return nullptr;
    GfxTexture* tex;
    GfxTexture* companion;
    if (!r->animated) {
        tex = r->texture;
        companion = r->companion;
    } else {
        // Time moves on at each bind of the record, so m_fAnimationStep is a step per bind.
        r->animationTime += m_fAnimationStep;
        // With 8 frames at 10 FPS a round lasts 0.8; past that the time starts again at 0. A rate
        // of 0 or less stays on frame 0.
        if (r->FPS > 0 && r->animationTime > float(r->frameCount) / r->FPS) r->animationTime = 0;
        long long frame = r->FPS > 0 ? (long long)(r->animationTime * r->FPS) : 0;
        // Catches what the test above lets through: a time of exactly 0.8 gives frame 8 of 0 to 7,
        // and the round restarts. A missing frame does the same.
        if (frame < 0 || frame >= (long long)r->frameCount || frame >= strtexture::kMaxFrames || !r->frames[frame]) {
            r->animationTime = 0;
            frame = 0;
        }
        // Frame 0 is null when nothing was loaded; null is then bound and returned.
        tex = r->frames[frame];
        companion = r->companionFrames[frame];
    }
    if (m_pDevice && stage >= 0) m_pDevice->SetTexture(DWORD(stage), tex);
    if (stage >= 0 && stage < kStages) {
        m_pStageTextures[stage] = tex;
        m_pStageCompanions[stage] = companion;
    }
    return tex;
}

// ---- mesh users ------------------------------------------------------------------------

int ETextureMgr::AddMeshUser(const char* fileName, EMesh* mesh, int subset, uint8_t* emboss) {
    strtexture* r = LoadTexture(fileName, false);
    if (!r) return 0;
    // Must be read before the node is linked, after which the list is no longer empty.
    const bool first = r->meshUsers == nullptr;
    auto* node = new strlistameshy();
    MemTracker::Add("strlistameshy");
    node->mesh = mesh;
    // One node stands for one subset, so a mesh may appear several times on the same texture.
    node->subset = subset;
    node->next = r->meshUsers;
    if (r->meshUsers) r->meshUsers->previous = node;
    r->meshUsers = node;
    if (first) {
        if (const strtexturepaths* p = FindPath(r->name)) {
            // Companion names are copied: the loads below read the path list.
            const std::string cloud = p->cloud_shadow, grow = p->grow;
            if (!cloud.empty())
                if (strtexture* c = LoadTexture(cloud.c_str(), false)) {
                    // A link, not ownership: FreeTexture clears it when the linked record goes,
                    // and DeleteUnused keeps that record while this one has users.
                    r->cloudShadow = c;
                    // Set on the shared record, so it holds wherever that texture is used.
                    c->do_not_render = 1;
                }
            if (!grow.empty())
                if (strtexture* g = LoadTexture(grow.c_str(), false)) {
                    r->grow = g;
                    g->do_not_render = 1;
                }
        }
    }
    if (emboss) *emboss = r->emboss;
    return r->slot;
}

void ETextureMgr::RemoveMesh(EMesh* mesh) {
    for (strtexture* t = m_pTextures; t; t = t->next) {
        strlistameshy* n = t->meshUsers;
        while (n) {
            // Read before the node can be deleted. The loop goes on after a match, as the mesh may
            // have more nodes here.
            strlistameshy* next = n->next;
            if (n->mesh == mesh) {
                // The first node has no predecessor, so the record's head pointer moves instead.
                // The texture itself stays loaded until DeleteUnused.
                if (n->previous) n->previous->next = n->next;
                else t->meshUsers = n->next;
                if (n->next) n->next->previous = n->previous;
                MemTracker::Remove("strlistameshy");
                delete n;
            }
            n = next;
        }
    }
}

void ETextureMgr::DeleteUnused() {
    // Kept: every record with a mesh user, and the cloud-shadow and grass
    // records those point at (they have no users of their own).
    std::vector<strtexture*> keep;
    for (strtexture* t = m_pTextures; t; t = t->next)
        if (t->meshUsers) {
            keep.push_back(t);
            if (t->cloudShadow) keep.push_back(t->cloudShadow);
            if (t->grow) keep.push_back(t->grow);
        }
    // Gathered first and freed afterwards, because FreeTexture changes the list being walked. A
    // record loaded through GetTexture alone has no mesh user and goes as well, and its slot
    // becomes free.
    std::vector<strtexture*> unused;
    for (strtexture* t = m_pTextures; t; t = t->next)
        if (std::find(keep.begin(), keep.end(), t) == keep.end()) unused.push_back(t);
    for (strtexture* t : unused) FreeTexture(t);
}

void ETextureMgr::FreeTexture(strtexture* r) {
    if (!r) return;
    // Unlinked before anything else, so the search for links below visits the other records only.
    if (r->previous) r->previous->next = r->next;
    else m_pTextures = r->next;
    if (r->next) r->next->previous = r->previous;
    while (r->meshUsers) {
        strlistameshy* n = r->meshUsers->next;
        MemTracker::Remove("strlistameshy");
        delete r->meshUsers;
        r->meshUsers = n;
    }
    // No stage record or other record may keep pointing at what goes.
    for (int s = 0; s < kStages; ++s) {
        for (int f = 0; f < strtexture::kMaxFrames; ++f) {
            if (r->frames[f] && m_pStageTextures[s] == r->frames[f]) m_pStageTextures[s] = nullptr;
            if (r->companionFrames[f] && m_pStageCompanions[s] == r->companionFrames[f]) m_pStageCompanions[s] = nullptr;
        }
        if (r->texture && m_pStageTextures[s] == r->texture) m_pStageTextures[s] = nullptr;
        if (r->companion && m_pStageCompanions[s] == r->companion) m_pStageCompanions[s] = nullptr;
    }
    for (strtexture* o = m_pTextures; o; o = o->next) {
        if (o->cloudShadow == r) o->cloudShadow = nullptr;
        if (o->grow == r) o->grow = nullptr;
    }
    for (int f = 0; f < strtexture::kMaxFrames; ++f) {
        ReleaseTexture(r->frames[f]);
        ReleaseTexture(r->companionFrames[f]);
    }
    // Released after the stage notes are cleared, since those are found by comparing with the
    // pointers that ReleaseTexture sets to null.
    ReleaseTexture(r->texture);
    ReleaseTexture(r->companion);
    // Cleared only if the slot still holds this record, so another one stored there would stay.
    if (r->slot > 0 && r->slot < kSlots && m_pSlots[r->slot] == r) m_pSlots[r->slot] = nullptr;
    MemTracker::Remove("strtexture");
    MemTracker::Remove("::ETextureMgr::strtexture");
    --g_iLiveDirectA;
    delete r;
}

int ETextureMgr::PickSubstitute(int slot) {
    strtexture* r = Record(slot);
    // Without substitutes no random number is drawn, so the game's random sequence is left as it
    // was.
    if (!r || !r->substitutes) return slot;
    const unsigned count = std::min(r->substitutes->count, unsigned(strtexturesubstitutes::kMaxNames));
    // One outcome more than there are names: with 3 names pick runs from 0 to 3, where 0 keeps the
    // texture itself and 1 to 3 take names 0 to 2.
    const unsigned pick = unsigned(GameRand()) % (count + 1);
    if (pick == 0) return slot;
    const char* name = r->substitutes->names[pick - 1];
    // Nothing is loaded here. A substitute that has been freed since is reported, and the original
    // slot is used.
    if (strtexture* s = FindLoaded(ShortName(name))) return s->slot;
    char msg[128];
    StrCopy(msg, "Substitute ");
    StrAppend(msg, name);
    StrAppend(msg, " not found!");
    Console::Print(msg);
    return slot;
}
