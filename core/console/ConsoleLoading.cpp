// The loading screen the world start shows: the stage picture of the level
// (or the intro picture), its hints or the intro texts, and the progress bar
// with its frame, drawn and presented outside the normal frame.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/draw/EFont.h"
#include "core/draw/ERect.h"
#include "core/engine/GameServices.h"
#include "core/console/GlobalSettings.h"
#include "core/draw/ImageSurface.h"
#include "core/console/MemTracker.h"
#include "core/base/TextKeys.h"
#include "platform/fs/FileSystem.h"
#include "platform/gfx/GfxResult.h"

using namespace pgfx;

namespace {

// Tracks how far a world start has come and shows it on frames presented at once, outside the
// normal loop. BeginLoadingBlock sizes the work by counting mesh lines; after that AdvanceLoading
// moves the bar and OnMeshLoaded moves the picture, both ending in DrawLoadingScreen. A single
// LoadingData object carries the counters and graphics resources between calls. Both progress
// calls draw only while a block is open, so BeginLoadingBlock has to run first, and
// EndLoadingBlock gives the resources back.
constexpr int kBaseTotal = 321;
constexpr int kMeshStages = 8;  // meshes move the picture through stages 0 to 7
constexpr const char* kIntroPicture = "misc\\loading\\loading_intro\\loading_intro.bmp";
constexpr uint32_t kFrameColor = 0xFF4B4B1Eu;
constexpr uint32_t kHintColor = 0xFF404038u;

struct FrameVertex {  // pre-transformed position and colour, 20 bytes
    float x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(FrameVertex) == 20, "the frame's vertices are 20 bytes");
constexpr UINT kFrameBufferBytes = 160;  // room for 8 vertices, 6 used

struct LoadingData {
    ImageSurface picture;
    char pictureName[256] = {};
    DWORD progressFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    // Grows from kBaseTotal by one for each mesh line, plus what AddLoadingTotal adds.
    int total = 0;
    int done = 0;
    GfxVertexBuffer* frame = nullptr;  // "ProgressBarVB"
    ERect bar;                         // "hud_progress_bar.tga"
    int maxStage = 0;
    bool open = false;
    int meshLines = 0;
    int meshesDone = 0;
    // Starts at -1 so that the first mesh, which usually computes stage 0, still counts as a
    // change and draws.
    int stage = -1;
    int screensDrawn = 0;
};

LoadingData& L() {
    // Never destroyed: its surface and buffers belong to a device that static
    // destructors may outlive.
    static auto* loading = new LoadingData;
    return *loading;
}

// The early return keeps the tracker entry and the live counter in step with CreateFrame: each
// buffer is taken off once, however often this is called.
void ReleaseFrame() {
    LoadingData& d = L();
    if (!d.frame) return;
    d.frame->Release();
    d.frame = nullptr;
    MemTracker::Remove("ProgressBarVB");
    --g_iLiveIndirectA;
}

void CreateFrame() {
    LoadingData& d = L();
    GfxDevice* dev = ScreenDevice();
    // Drops the buffer of an earlier block first, so two starts in a row do not leak one.
    ReleaseFrame();
    if (!dev) return;
    GfxVertexBuffer* vb = nullptr;
    if (DxFailed(dev->CreateVertexBuffer(kFrameBufferBytes, D3DUSAGE_WRITEONLY, d.progressFvf, D3DPOOL_MANAGED, &vb)) ||
        !vb)
        return;
    d.frame = vb;
    MemTracker::Add("ProgressBarVB");
    ++g_iLiveIndirectA;
    const float ui = g_Settings.uiScale;
    // The frame reaches 2 units beyond the full bar on every side: the bar spans 200 to 824 by 750
    // to 764, the frame 198 to 826 by 748 to 766, all times the UI scale.
    const float x0 = 198.0f * ui, x1 = 826.0f * ui, y0 = 748.0f * ui, y1 = 766.0f * ui;
    const FrameVertex v[6] = {{x0, y0, 0, 1, kFrameColor}, {x1, y0, 0, 1, kFrameColor}, {x1, y1, 0, 1, kFrameColor},
                              {x0, y0, 0, 1, kFrameColor}, {x1, y1, 0, 1, kFrameColor}, {x0, y1, 0, 1, kFrameColor}};
    BYTE* data = nullptr;
    // A buffer that cannot be filled is given up, so DrawProgressBar skips the frame instead of
    // drawing undefined vertices.
    if (DxFailed(vb->Lock(0, sizeof(v), &data, 0)) || !data) {
        ReleaseFrame();
        return;
    }
    std::memcpy(data, v, sizeof(v));
    vb->Unlock();
}

}  // namespace

// The counters are reset before the file is opened, so an unreadable world file still leaves a
// fresh total of 321. With 40 mesh lines the total becomes 361.
void Console::BeginLoadingBlock(const char* worldFile) {
    if (!worldFile) return;
    LoadingData& d = L();
    d.pictureName[0] = '\0';
    d.meshLines = 0;
    d.meshesDone = 0;
    d.maxStage = 0;
    d.total = kBaseTotal;
    d.done = 0;
    FILE* f = pfs::Open(worldFile, "rt");
    if (!f) return;
    char line[257];
    for (;;) {
        ReadLine(f, line, 256);
        if (FirstWordIs(line, "mesh")) {
            ++d.meshLines;
            ++d.total;
        }
        // Tested after the line is counted, so a last line without a line break is included.
        if (std::feof(f) || std::ferror(f)) break;
    }
    std::fclose(f);
    d.open = true;
    d.stage = -1;
    d.screensDrawn = 0;
    CreateFrame();
    // The setting is held at 1 just while the bar's texture is created, then the user's value is
    // put back.
    const int savedCoef = g_Settings.TextureSizeCoef;
    g_Settings.TextureSizeCoef = 1;
    d.bar.Create("hud_progress_bar.tga", 0, 0, 64, 64, 0xFFFFFFFFu);
    g_Settings.TextureSizeCoef = savedCoef;
}

void Console::AddLoadingTotal(int n) { L().total += n; }

void Console::AdvanceLoading(int n) {
    LoadingData& d = L();
    d.done += n;
    if (d.open) DrawLoadingScreen(d.stage);
}

void Console::OnMeshLoaded() {
    LoadingData& d = L();
    if (!d.open) return;
    ++d.meshesDone;
    // A world file without mesh lines gives no stages: the picture stays.
    if (d.meshLines <= 0) return;
    // The product is 64-bit so it cannot overflow. With 20 mesh lines the fifth mesh gives 5 * 8 /
    // 20 = 2, and the last gives 8, which the clamp below turns into 7.
    const int q = int((long long)d.meshesDone * kMeshStages / d.meshLines);
    if (q == d.stage) return;
    d.stage = std::clamp(q, 0, kMeshStages - 1);
    DrawLoadingScreen(d.stage);
}

void Console::DrawLoadingScreen(int stage) {
    LoadingData& d = L();
    // The picture never steps back: a lower stage, or the initial -1, is raised to the highest one
    // drawn in this block.
    const int shown = std::max(stage, d.maxStage);
    d.maxStage = shown;
    const int index = std::clamp(shown, 0, LevelLoadingInfo::kStages - 1);
    const float ui = g_Settings.uiScale;

    static LevelLoadingInfo info;  // large; filled afresh on every call
    info = LevelLoadingInfo{};
    const bool level = Engine.Game().GetLevelLoadingInfo(&info);
    const char* picture = kIntroPicture;
    if (level) {
        info.pictures[index][sizeof(info.pictures[index]) - 1] = '\0';
        picture = info.pictures[index];
    }
    // Loads only when the name changes, since many draws just move the bar. The name is kept
    // whatever Load did, so the same picture is not tried again on each draw.
    if (CompareNames(picture, d.pictureName) != 0) {
        d.picture.Load(picture, g_Settings.screenwidth, g_Settings.screenheight);
        StrCopy(d.pictureName, picture);
    }

    GfxDevice* dev = ScreenDevice();
    if (!dev) return;
    ++d.screensDrawn;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev->BeginScene();
    d.picture.DrawAt(0, 0);
    for (DWORD s = 0; s < 3; ++s) {
        dev->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(s, D3DTSS_MIPMAPLODBIAS, GfxFloatBits(-0.8f));
    }
    EFont::BeginRender();
    if (level && info.intro) {
        for (int k = 1; k <= 15; ++k) {
            char label[8];
            std::snprintf(label, sizeof(label), ">ExI%02d", k);
            const char* text = TextKeys::Get(label);
            const float width = EFont::GetTextWidth(text, 0, 1.1f);
            // Centres each line by its measured width: on a 1024-pixel screen, a text 400 wide
            // starts at 312.
            const float x = (float(g_Settings.screenwidth) - width) * 0.5f;
            EFont::Print(text, x, (140.0f + 28.8f * float(k - 1)) * ui, 0xFFFFFFFFu, 0, 1.1f);
        }
    } else if (level) {
        const float x = info.hintX[index] * ui, y = info.hintY[index] * ui;
        for (int j = 0; j < LevelLoadingInfo::kHintLines; ++j) {
            char* hint = info.hints[index][j];
            hint[LevelLoadingInfo::kHintSize - 1] = '\0';
            // An empty hint is skipped but keeps its slot, so the lines after it do not move up.
            if (*hint) EFont::Print(hint, x, y + 38.8f * float(j) * ui, kHintColor, 1, 1.0f);
        }
    }
    EFont::EndRender();
    DrawProgressBar();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
}

void Console::DrawProgressBar() {
    LoadingData& d = L();
    GfxDevice* dev = ScreenDevice();
    if (!dev) return;
    DWORD lighting = 0, fog = 0;
    dev->GetRenderState(D3DRS_LIGHTING, &lighting);
    dev->GetRenderState(D3DRS_FOGENABLE, &fog);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_FOGENABLE, 0);
    D3DMATRIX identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
    dev->SetTransform(D3DTS_WORLD, &identity);
    if (d.frame) {
        dev->SetTexture(0, nullptr);
        dev->SetVertexShader(d.progressFvf);
        dev->SetStreamSource(0, d.frame, sizeof(FrameVertex));
        dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    // The surplus is dropped from the stored count, not just from the drawing, so a total raised
    // later continues from the clamped value.
    if (d.done > d.total) d.done = d.total;
    // With 100 of 400 steps done, f is 0.25 and the bar's right edge lies at 200 + 624 * 0.25 =
    // 356 units. A total of zero gives an empty bar instead of a division by zero.
    float f = d.total > 0 ? 1.0f - float(d.total - d.done) / float(d.total) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    const float ui = g_Settings.uiScale;
    d.bar.SetRect(200.0f * ui, 750.0f * ui, (200.0f + 624.0f * f) * ui, 764.0f * ui);
    d.bar.SetColor(0xFFFFFFFFu);
    ERect::BeginRender();
    d.bar.Draw();
    ERect::EndRender();
    dev->SetRenderState(D3DRS_LIGHTING, lighting);
    dev->SetRenderState(D3DRS_FOGENABLE, fog);
}

void Console::EndLoadingBlock() {
    LoadingData& d = L();
    ReleaseFrame();
    d.bar.Release();
    d.open = false;
    d.picture.Release();
    // Must be cleared along with the picture; otherwise the next draw of the same name would skip
    // the load and have no surface.
    d.pictureName[0] = '\0';
}

Console::LoadingState Console::Loading() {
    const LoadingData& d = L();
    LoadingState s;
    s.open = d.open;
    s.total = d.total;
    s.done = d.done;
    s.meshLines = d.meshLines;
    s.meshesDone = d.meshesDone;
    s.stage = d.stage;
    s.maxStage = d.maxStage;
    s.screensDrawn = d.screensDrawn;
    s.pictureName = d.pictureName;
    s.pictureLoaded = d.picture.IsLoaded();
    return s;
}
