// The managers the hub drives, as recorders (see HubRecorders.h).
#include "tests/game/HubRecorders.h"

#include "ai/PathMgr.h"
#include "ai/postacmgr.h"
#include "game/CMenu.h"
#include "game/CutsceneMgr.h"
#include "game/SaveMgr.h"
#include "game/c_LevelAction.h"
#include "game/c_Objectives.h"
#include "player/CMulti.h"
#include "player/Player.h"
#include "player/c_bronie.h"
#include "player/c_panel.h"
#include "player/itemmgr.h"
#include "player/weapmgr.h"
#include "world/weather/Snow.h"
#include "world/weather/SnowClouds.h"
#include "world/sky/lensflare.h"

namespace hubtest {
// The globals from here down to the sight flag are the script a test writes before it drives the
// hub. The recorders only read them, and nothing here resets them, so a value left by one test
// still holds in the next unless it is put back.
Log g_log;
// Names that IsSet and CheckVariable answer true for. Gameai::Set and Unset are only recorded and
// do not change this set, so a variable the hub sets during a run still reads as unset unless it
// is listed here.
std::set<std::string> g_setVars;
// SelectLevel stores this in m_pLevel whatever world name it gets; while it is null, selecting a
// level leaves none.
strai* g_level = nullptr;
bool g_hasPathFile = false;
// Chooses the path through AddPostac: true fills in a character, false returns early without one.
bool g_knownDescription = true;
// Read only when the description is unknown: it decides whether m_pLastAdded keeps its former
// value or becomes null.
bool g_addKeepsLast = false;
// Shared by every character AddPostac makes, which hold its address, so a change made after an add
// shows in them too.
strpostacdsc g_description;
EWorldObject* g_characterObject = nullptr;
EWorldObject* g_characterHat = nullptr;
bool g_seesPlayer = false;
}  // namespace hubtest

using hubtest::Record;

namespace {
// Building a std::string from a null pointer is undefined behaviour, so null is spelled out. This
// also lets a test see in the record that null was passed.
std::string Text(const char* s) { return s ? std::string(s) : std::string("(null)"); }
// Two records taken in turn, so that each new character has an address of its own.
strpostac g_characters[2];
// Runs on across tests and is never set back, so which of the two records comes first depends on
// how many adds went before.
int g_added = 0;
}  // namespace

// --- game variables ---
void Gameai::Init() { Record("Gameai.Init"); }
void Gameai::SelectLevel(const char* world) {
    Record("Gameai.SelectLevel " + Text(world));
    // The pointer is handed over as it is, so the test must keep the level alive for as long as
    // the hub may use it.
    m_pLevel = hubtest::g_level;
}
void Gameai::OnEnterWorld() { Record("Gameai.OnEnterWorld"); }
void Gameai::OnExitWorld() { Record("Gameai.OnExitWorld"); }
void Gameai::Update() { Record("Gameai.Update"); }
bool Gameai::IsSet(const char* name, EWorldObject** setter) {
    // Cleared before the lookup, so the caller gets a null setter even when the variable is found.
    if (setter) *setter = nullptr;
    // The null test must come first, since the lookup turns the name into a std::string. Queries
    // leave no record, so asking more often does not alter the expected sequence.
    return name && hubtest::g_setVars.count(name) != 0;
}
bool Gameai::CheckVariable(const char* name) { return IsSet(name, nullptr); }
void Gameai::Set(const char* name, EWorldObject*) { Record("Gameai.Set " + Text(name)); }
void Gameai::Unset(const char* name, EWorldObject*) { Record("Gameai.Unset " + Text(name)); }
void Gameai::RunAction(const char* name) { Record("Gameai.RunAction " + Text(name)); }
void Gameai::AddMark(const char*) {}
void Gameai::RemoveMark(const char*) {}

// --- menu, cutscenes, objectives, saves, level actions ---
CMenu Menu;
void CMenu::OnKeyDown(int) { Record("Menu.OnKeyDown"); }
void CMenu::EnterMenuScene() { Record("Menu.EnterMenuScene"); }
void CMenu::OnEnterWorld() { Record("Menu.OnEnterWorld"); }
void CMenu::OnExitWorld() { Record("Menu.OnExitWorld"); }
void CMenu::Update() { Record("Menu.Update"); }
void CMenu::Render() { Record("Menu.Render"); }

void CutsceneMgr::Init() { Record("CutsceneMgr.Init"); }
void CutsceneMgr::Release() { Record("CutsceneMgr.Release"); }
void CutsceneMgr::OnEnterWorld() { Record("CutsceneMgr.OnEnterWorld"); }
void CutsceneMgr::OnExitWorld() { Record("CutsceneMgr.OnExitWorld"); }
void CutsceneMgr::Start(const char* scene) { Record("CutsceneMgr.Start " + Text(scene)); }
void CutsceneMgr::Update() { Record("CutsceneMgr.Update"); }
void CutsceneMgr::Render() { Record("CutsceneMgr.Render"); }

c_Objectives objective;
void c_Objectives::LoadAll() { Record("objective.LoadAll"); }
void c_Objectives::Init() { Record("objective.Init"); }
void c_Objectives::AddPrimary(const char*) {}
void c_Objectives::Remove(const char*) {}

// Saving and loading both fail, and neither leaves a record.
bool SaveMgr::SaveGame(const char*, const char*) { return false; }
bool SaveMgr::LoadGame(const char*) { return false; }
void SaveMgr::ReleaseThumbnail() { Record("SaveMgr.ReleaseThumbnail"); }

c_LevelAction LA;
void c_LevelAction::OnEnterWorld() { Record("LA.OnEnterWorld"); }
void c_LevelAction::OnExitWorld() { Record("LA.OnExitWorld"); }
void c_LevelAction::Update() { Record("LA.Update"); }

// --- characters and paths ---
void postacmgr::LoadDescriptions() { Record("postacmgr.LoadDescriptions"); }
void postacmgr::FreeDescriptions() { Record("postacmgr.FreeDescriptions"); }
void postacmgr::OnEnterWorld() { Record("postacmgr.OnEnterWorld"); }
void postacmgr::OnExitWorld() { Record("postacmgr.OnExitWorld"); }
void postacmgr::ReadObjects() { Record("postacmgr.ReadObjects"); }
void postacmgr::Update() { Record("postacmgr.Update"); }
void postacmgr::DebugDraw() { Record("postacmgr.DebugDraw"); }
void postacmgr::OnExplosion(const D3DXVECTOR3&, float) { Record("postacmgr.OnExplosion"); }
void postacmgr::AddPostac(const char* description, const D3DXVECTOR3&, const Orientation&) {
    Record("postacmgr.AddPostac " + Text(description));
    if (!hubtest::g_knownDescription) {
        // AddPostac returns nothing, so m_pLastAdded is the only sign of failure. Keeping the old
        // pointer imitates an add that fails while an earlier character is still there to be
        // mistaken for the new one.
        if (!hubtest::g_addKeepsLast) m_pLastAdded = nullptr;
        return;
    }
    // The low bit of the counter picks the record: counts 0, 1, 2 give slots 0, 1, 0. The third
    // add therefore reuses the first character's address, and only neighbouring adds are sure to
    // differ.
    strpostac& c = g_characters[g_added++ & 1];
    // Wipes what an earlier character left in the reused slot; it has to precede the assignments
    // below, which it would otherwise erase.
    c = strpostac();
    c.desc = &hubtest::g_description;
    c.object = hubtest::g_characterObject;
    c.hat = hubtest::g_characterHat;
    m_pLastAdded = &c;
}
void postacmgr::FirstUpdate(strpostac* c) { Record("postacmgr.FirstUpdate " + Text(c->name)); }
void postacmgr::SetFaza(strpostac* c, const char* phase, int) {
    Record("postacmgr.SetFaza " + Text(c->name) + " " + Text(phase));
    // A phase whose start actions turn the character away.
    c->facing.FromYawPitchRoll(2.0f, 0, 0);
    // Both facings are overwritten, so a facing the caller set before this call is lost and one
    // set afterwards survives. That makes the order of the two steps visible in the character
    // itself.
    c->wantedFacing.FromYawPitchRoll(2.0f, 0, 0);
}
void postacmgr::SetFazaByName(const char*, const char*) {}
bool postacmgr::UpdateSight(strpostac* c) {
    Record("postacmgr.UpdateSight " + Text(c->name));
    // The answer comes from the test's flag alone; the character's position and facing play no
    // part.
    return hubtest::g_seesPlayer;
}
void postacmgr::UpdateHat(strpostac* c) { Record("postacmgr.UpdateHat " + Text(c->name)); }

void PathMgr::OnEnterWorld() { Record("PathMgr.OnEnterWorld"); }
void PathMgr::OnExitWorld() { Record("PathMgr.OnExitWorld"); }
void PathMgr::FreeAll() { Record("PathMgr.FreeAll"); }
// Not recorded, and independent of Load below, which reports success even when this says there is
// no file.
bool PathMgr::HasPathFile() { return hubtest::g_hasPathFile; }
bool PathMgr::Load() {
    Record("PathMgr.Load");
    return true;
}
bool PathMgr::Save() {
    Record("PathMgr.Save");
    return true;
}
void PathMgr::Generate(const D3DXVECTOR3&, const PathGenerationParams&, EWorldObject*) { Record("PathMgr.Generate"); }
void PathMgr::DebugDraw() { Record("PathMgr.DebugDraw"); }

// --- player, weapon, effects, items, HUD, multiplayer ---
void Player::OnEnterWorld() { Record("Player.OnEnterWorld"); }
void Player::OnExitWorld() { Record("Player.OnExitWorld"); }
void Player::Update() { Record("Player.Update"); }
bool Player::DispatchInput() {
    Record("Player.DispatchInput");
    return true;
}
void Player::RememberInventory() { Record("Player.RememberInventory"); }
void Player::RestoreInventory() { Record("Player.RestoreInventory"); }
void Player::Jump() { Record("Player.Jump"); }
void Player::OnExplosion(const D3DXVECTOR3&, float) { Record("Player.OnExplosion"); }
// The empty bodies from here to DropCarriedObject leave no record, so a test cannot tell from the
// records whether they were called.
void Player::GiveWeapon(const char*) {}
void Player::ChangeHealth(float) {}
void Player::OnHit(const D3DXVECTOR3&, float) {}
void Player::StartDriving(const char*) {}
void Player::StopDriving() {}
void Player::StartFlying(const char*) {}
void Player::StopFlying() {}
void Player::StartRockets(const char*) {}
void Player::StopRockets() {}
void Player::LeaveMountedGun() {}
void Player::DropCarriedObject() {}

c_bronie bronie;
void c_bronie::Release() { Record("bronie.Release"); }
void c_bronie::SelectSlot(int slot) { Record("bronie.SelectSlot " + std::to_string(slot)); }
void c_bronie::Shoot(EWorldObject*, stritemdsc*, const D3DXVECTOR3&, const Orientation&, int, int, int) {}
void c_bronie::SpawnImpactDust(const D3DXVECTOR3&, const D3DXVECTOR3&, bool) {}
void c_bronie::SpawnSparks(const D3DXVECTOR3&, const D3DXVECTOR3&) {}

void weapmgr::AddEffect(const EffectDesc* e) {
    // Only the kind and the damage reach the record, so a difference in any other field of the
    // effect goes unnoticed.
    Record("weapmgr.AddEffect " + std::to_string(e->kind) + " damage " + std::to_string(e->damage));
}
void weapmgr::ClearAll() { Record("weapmgr.ClearAll"); }
void weapmgr::Update() { Record("weapmgr.Update"); }
int weapmgr::TraceSegment(D3DXVECTOR3*, D3DXVECTOR3*, EWorldObject*, bool, EWorldObject*, bool, int, bool, bool, bool) {
    return 0;  // the hub tests have no world to trace
}

void itemmgr::LoadItems() { Record("itemmgr.LoadItems"); }
void itemmgr::ReadObjects() { Record("itemmgr.ReadObjects"); }
void itemmgr::Update() { Record("itemmgr.Update"); }
void itemmgr::DeleteLying() { Record("itemmgr.DeleteLying"); }
void itemmgr::Release() { Record("itemmgr.Release"); }
void itemmgr::FreeDescriptions() { Record("itemmgr.FreeDescriptions"); }
// No item name is ever known here, so callers always take their path for a missing description.
stritemdsc* itemmgr::FindDesc(const char*) { return nullptr; }

c_panel panel;
// Plain storage for the two flags: no recorder here changes them, so they keep whatever a test or
// the hub writes.
uint8_t g_bInCutscene = 0;
uint8_t g_bActionsHeld = 0;
void c_panel::LoadTextures() { Record("panel.LoadTextures"); }
void c_panel::Release() { Record("panel.Release"); }
void c_panel::Update() { Record("panel.Update"); }
void c_panel::Render() { Record("panel.Render"); }
void c_panel::SetCenterMessage(const char* text) { Record("panel.SetCenterMessage " + Text(text)); }
void c_panel::FadeFromBlack() {}
void c_panel::ShowObjective(const char*) {}

CMulti Multi;
void CMulti::OnEngineStart() {}
void CMulti::OnEngineShutdown() {}
void CMulti::OnEngineInitialized() {}
void CMulti::OnEngineTerm() {}
void CMulti::OnEnterWorld() { Record("Multi.OnEnterWorld"); }
void CMulti::OnExitWorld() { Record("Multi.OnExitWorld"); }
void CMulti::Update() { Record("Multi.Update"); }
void CMulti::Render() { Record("Multi.Render"); }
void CMulti::Say(const char*) {}

// --- snow, snow clouds, lens flare ---
class Snow Snow;
void Snow::Init() { Record("Snow.Init"); }
void Snow::Release() { Record("Snow.Release"); }
void Snow::Update() { Record("Snow.Update"); }
void Snow::Render() { Record("Snow.Render"); }
// The object has the same name as its class, so the class keyword is needed once the object is
// declared. Names before :: still find the class, which is why the definitions below work.
class SnowClouds SnowClouds;
// The ground trace passed in is dropped and not recorded, so the record shows that Init ran but
// not with which function.
void SnowClouds::Init(CloudGroundTrace) { Record("SnowClouds.Init"); }
void SnowClouds::Release() { Record("SnowClouds.Release"); }
void SnowClouds::Update() { Record("SnowClouds.Update"); }
class lensflare lensflare;
void lensflare::Init() { Record("lensflare.Init"); }
void lensflare::Release() { Record("lensflare.Release"); }
void lensflare::Update() { Record("lensflare.Update"); }
