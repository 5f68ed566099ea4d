#pragma once
// The world file reader: builds a level from its world file (a text file of
// keyword lines, "worlds\*.w"). It sets the level-wide values (fog, far
// plane, colours, sky light and shadows, sky mesh, shadow colours), creates
// every mesh and point light as a world object through the engine and gives
// each its properties and parameter blocks, turns the blocker meshes into
// visibility blockers and loads the Bezier paths of the side file.
//
// Lines are read with ReadLine and a limit of 3000 characters. Words are
// separated by spaces only; the first word is the keyword (any letter case).
// A property line reads the object's present values through the engine,
// replaces what the line names and writes the whole back, so a later line
// wins and lines of one object may come in any order. Unknown keywords and
// malformed arguments are ignored without a message: missing numbers are 0,
// missing texts empty.
#include <cstddef>
#include <cstdint>
#include <string>

struct EWorldObject;

// One halo sprite of a point light; the defaults are those of a new light.
struct LightHaloParams {
    bool enabled = false;
    char file[512] = {};
    float width = 64;
    float height = 64;
    bool faceCamera = false;
    float range = 3000;  // distance up to which the halos show
};

// What the reader sets on owners that the engine's object interface does not
// reach, one pure interface per owner joined in `WorldReaderServices` (see
// core/engine/EngineServices.h); the program installs it with
// EWorldMgr::SetServices.

// The camera: fog, far plane and colours.
class ReaderCameraServices {
public:
    virtual ~ReaderCameraServices() = default;
    virtual void FogOn() = 0;
    virtual void FogOff() = 0;
    virtual void SetFogColor(uint32_t argb) = 0;
    virtual void SetFogFar(float distance) = 0;
    virtual void SetFogNear(float distance) = 0;
    virtual void SetFarZ(float distance) = 0;
    virtual void SetAmbientColor(uint32_t argb) = 0;
    virtual void SetBackgroundColor(uint32_t argb) = 0;
};

// The engine's scene (EEngine::CreateSkyMesh, SetShadowColor, SetDepthShadowColor).
class ReaderSceneServices {
public:
    virtual ~ReaderSceneServices() = default;
    virtual void CreateSkyMesh(const char* fileName) = 0;
    virtual void SetShadowColor(uint32_t argb) = 0;
    virtual void SetDepthShadowColor(uint32_t argb) = 0;
};

// The mesh fields without an engine forwarder (EMesh).
class ReaderMeshServices {
public:
    virtual ~ReaderMeshServices() = default;
    // The three angles of "rotation_angles", stored unchanged by the mesh.
    virtual void SetMeshRotationAngles(EWorldObject* obj, float x, float y, float z) = 0;
};

// The halo sprites of point lights (index 0 or 1).
class ReaderLightServices {
public:
    virtual ~ReaderLightServices() = default;
    virtual void SetLightHalo(EWorldObject* obj, int index, const LightHaloParams& p) = 0;
    // False, with `out` left alone, when the light has no halo record.
    virtual bool GetLightHalo(EWorldObject* obj, int index, LightHaloParams* out) = 0;
};

class WorldReaderServices : public virtual ReaderCameraServices,
                            public virtual ReaderSceneServices,
                            public virtual ReaderMeshServices,
                            public virtual ReaderLightServices {};

// The engine's scene as the reader sets it (EEngine).
class EngineReaderServices : public virtual ReaderSceneServices {
public:
    void CreateSkyMesh(const char* fileName) override;
    void SetShadowColor(uint32_t argb) override;
    void SetDepthShadowColor(uint32_t argb) override;
};

class EWorldMgr {
public:
    static constexpr int kLineLimit = 3000;
    static constexpr int kTokenSize = 3100;

    EWorldMgr();

    // Reads the world file (a game path). True when it was read to its end;
    // false, with nothing changed, when it cannot be opened.
    bool LoadWorld(const char* path);

    // Token operations on one line (leading and trailing blanks of the line
    // do not count). The texts live in the reader's token buffer until the
    // next call.
    bool IsKeyword(const char* line, const char* keyword);
    // Word n after the keyword (n = 1, 2, ...); "" when missing.
    const char* GetArgument(const char* line, int n);
    // Everything after the keyword and the blanks behind it, without the
    // blanks at the end.
    const char* GetRestOfLine(const char* line);

    // The Bezier side file of a world file: the text after the last "." of
    // the path replaced by "bzr" ("bzr" itself when the path has no ".").
    static std::string BezierFileFor(const char* worldPath);
    // The mesh file names a visibility blocker (its base name, after the
    // last separator, is "visibility_blocker.x" in any letter case).
    static bool IsBlockerFile(const char* fileName);

    // Installed at start-up (no default).
    void SetServices(WorldReaderServices* services) { m_pServices = services; }
    WorldReaderServices& Services() { return *m_pServices; }
    bool HasServices() const { return m_pServices != nullptr; }

private:
    char m_szToken[kTokenSize];
    WorldReaderServices* m_pServices = nullptr;
};

// Copies `source` into `dest` (a field of `size` bytes) when it is shorter
// than the field; otherwise the field becomes empty and two lines go to the
// console and to "!error.txt": the error and the field's label.
void safe_string_copy(const char* label, int size, char* dest, const char* source);

// The one world reader.
extern EWorldMgr WorldMgr;
