// The world-object table: creation, look-up, handles, the limit, light
// indices, names, state changes, rigid bodies, sockets and path ramps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "tests/core/EEngineFakes.h"

using namespace enginetest;

namespace {

// Drives the engine's object table through its public calls and judges the result by slot fields,
// payload state and a shared log. EngineRig supplies an engine whose factory makes fake payloads;
// these write entries to the log, many ending in the slot number, so "destroy-mesh2" is the mesh
// in slot 2. Tests clear the log just before the step they look at, then compare either the whole
// list, where order matters, or single entries. Slots are handed out from the lowest free index,
// so the order of the Add calls fixes the numbers that the expectations rely on.
bool Logged(const Log& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// The console keeps its newest line at the highest index.
std::string NewestConsoleLine() { return Console::Line(Console::kScrollLines - 1); }

// Long lines wrap in the console: look at the newest few.
bool RecentConsoleLineHas(const std::string& part) {
    // Covers the last four lines, from kScrollLines - 4 to kScrollLines - 1. The text sought must
    // itself fit on one line, as the lines are not joined.
    for (int i = Console::kScrollLines - 4; i < Console::kScrollLines; ++i)
        if (std::string(Console::Line(i)).find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(EEngineTable, FindByNameAndHandle) {
    EngineRig r;
    EWorldObject* spot = r.Add(OBJ_SPOT_LIGHT, "", "Same");     // slot 0
    EWorldObject* sprite = r.Add(OBJ_SPRITE, "a.spr", "Sprite"); // slot 1
    EWorldObject* mesh = r.Add(OBJ_MESH, "box.x", "same");       // slot 2
    EWorldObject* point = r.Add(OBJ_POINT_LIGHT, "", "Lamp_z");  // slot 3
    EWorldObject* unnamed = r.Add(OBJ_MESH);                     // slot 4
    ASSERT_TRUE(spot && sprite && mesh && point && unnamed);
    EXPECT_EQ(mesh->m_iSlot, 2);

    struct Case {
        const char* name;
        bool meshesAndPointLights;
        EWorldObject* want;
    } cases[] = {
        {"SAME", false, spot},      // first match in slot order, names compared without case
        {"SAME", true, mesh},       // a spot light does not qualify
        {"Sprite", true, nullptr},  // nor does a sprite
        {"sprite", false, sprite},
        {"lAMP_Z", true, point},    // both ends of the alphabet fold
        {"", false, nullptr},       // empty names never match
        {"Sam", false, nullptr},
        {nullptr, false, nullptr},
    };
    // The null name is replaced in the message because streaming a null char pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(r.engine->FindObjectByName(c.name, c.meshesAndPointLights), c.want)
            << (c.name ? c.name : "(null)") << " " << c.meshesAndPointLights;

    // Taken by value, because the lookup after the deletion needs the handle as it was while the
    // mesh lived.
    const ObjectHandle h = mesh->m_Handle;
    EXPECT_EQ(h.slot, 2);
    ObjectHandle otherTime = h;
    // Each variant changes a single part of the handle, so a lookup that ignores that part would
    // still find an object.
    otherTime.time += 1;
    ObjectHandle otherRandom = h;
    otherRandom.random ^= 1;
    ObjectHandle otherSlot = h;
    // Slot 3 is in use by the lamp: the lookup has to compare the stored handle and not just fetch
    // the slot.
    otherSlot.slot = 3;
    struct HandleCase {
        ObjectHandle handle;
        EWorldObject* want;
    } handles[] = {{h, mesh}, {otherTime, nullptr}, {otherRandom, nullptr}, {otherSlot, nullptr}};
    for (const HandleCase& c : handles) EXPECT_EQ(r.engine->FindObjectByHandle(c.handle), c.want);

    r.engine->DeleteObject(mesh);
    EXPECT_EQ(r.engine->FindObjectByHandle(h), nullptr);
    // The spot light called "Same" is still there but does not pass the filter, so deleting the
    // mesh leaves no match.
    EXPECT_EQ(r.engine->FindObjectByName("same", true), nullptr);
    EXPECT_EQ(r.engine->ObjectCount(), 4);
}

// The description differs from the defaults in many fields, and the checks cover the three places
// they must reach: the slot, the payload and the two lookup tables.
TEST(EEngineTable, AddInitialisesTheSlotAndRegistersIt) {
    EngineRig r;
    ObjectDesc d;
    d.type = OBJ_MESH;
    std::strcpy(d.fileName, "prefabs\\crate.x");
    d.position = D3DXVECTOR3(1, 2, 3);
    d.scale = D3DXVECTOR3(2, 2, 2);
    d.state = 0x5;
    d.flags = 0x80;
    d.collisionClass = 4;
    d.disappearRange = 900;
    d.centre = 0;
    EWorldObject* o = r.engine->AddObject(&d);
    ASSERT_NE(o, nullptr);
    FakeMesh* mesh = r.Payload<FakeMesh>(o);
    EXPECT_FALSE(mesh->m_centre);
    EXPECT_EQ(mesh->m_pos, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(mesh->m_scale, D3DXVECTOR3(2, 2, 2));
    EXPECT_EQ(o->m_vStartPos, D3DXVECTOR3(1, 2, 3));
    EXPECT_STREQ(o->m_szFileName, "prefabs\\crate.x");
    EXPECT_EQ(o->m_dwState, 0x5u);
    EXPECT_EQ(o->m_dwFlags, 0x80u);
    EXPECT_EQ(o->m_dwCollisionClass, 4u);
    EXPECT_FLOAT_EQ(o->m_fDisappearRange, 900);
    // The range was not set in the description above, so 640 is a default, as are the death and
    // path values further down.
    EXPECT_FLOAT_EQ(o->m_fRange, 640);
    // The number is drawn at random, so the test can check just its bounds, both of them included.
    EXPECT_GE(o->m_iRandom, 50);
    EXPECT_LE(o->m_iRandom, 99);
    EXPECT_EQ(o->m_Handle.time, 1000u);
    EXPECT_FLOAT_EQ(o->m_DeathParams.m_fHealth, 1.0f);
    EXPECT_EQ(o->m_Bezier.m_bStartAtOnce, 1);
    EXPECT_EQ(o->m_Bezier.m_bPassBlockers, 1);
    EXPECT_FLOAT_EQ(o->m_Bezier.m_fLookAhead, 64);
    // The new object is entered in both tables as part of being added, under slot 0, with no
    // further call by the caller.
    EXPECT_TRUE(Logged(r.log, "catch-add0"));
    EXPECT_TRUE(Logged(r.log, "isect-add0"));
    EXPECT_EQ(r.engine->ObjectCount(), 1);
}

TEST(EEngineTable, FailedCreationsAndRefusedNames) {
    EngineRig r;
    r.factory.m_meshCreates = false;
    EXPECT_EQ(r.Add(OBJ_MESH, "missing.x"), nullptr);
    EXPECT_EQ(NewestConsoleLine(), "Nie Created!");
    // A failed mesh gives its slot back. The sprite below therefore tries slot 0 again, and that
    // is the slot checked after it.
    EXPECT_FALSE(r.engine->Slot(0)->m_bActive);

    r.factory.m_spriteCreates = false;
    EXPECT_EQ(r.Add(OBJ_SPRITE, "x.spr"), nullptr);
    EXPECT_FALSE(r.engine->Slot(0)->m_bActive);
    EXPECT_EQ(r.engine->ObjectCount(), 0);

    // A character that cannot be made leaves a live slot with its shadow.
    r.factory.m_characterCreates = false;
    EWorldObject* c = r.Add(OBJ_SKINNED, "chars\\nobody.x");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_pObject, nullptr);
    EXPECT_NE(c->m_pShadowProjected, nullptr);
    EXPECT_EQ(NewestConsoleLine(), "chars\\nobody.x FAILED!");
    // With no character to play anything, the animation counts as finished.
    EXPECT_TRUE(r.engine->IsAnimationFinished(c));

    // A file name longer than the slot's field is refused, not cut: 129
    // characters are one too many, 128 fit.
    std::string longName(129, 'x');
    // Mesh creation works again from here on, so the refusal that follows can come from the length
    // of the name alone.
    r.factory.m_meshCreates = true;
    EXPECT_EQ(r.Add(OBJ_MESH, longName.c_str()), nullptr);
    EXPECT_TRUE(RecentConsoleLineHas("File name too long"));
    // The one object is the character without a payload; the refused mesh took no slot.
    EXPECT_EQ(r.engine->ObjectCount(), 1);
    std::string fits(128, 'y');
    EXPECT_NE(r.Add(OBJ_MESH, fits.c_str()), nullptr);
    std::string huge(300, 'z');
    // The shorter creation call refuses a long name too: the count stays at 2, the character and
    // the mesh whose name just fits.
    EXPECT_EQ(r.engine->AddSimpleObject(OBJ_MESH, huge.c_str(), 13, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(r.engine->ObjectCount(), 2);
}

TEST(EEngineTable, CacheFileMakesAndDropsAnObject) {
    EngineRig r;
    r.engine->CacheFile("models\tree.x", 4);
    r.engine->CacheFile("models\tree.x", 8);
    r.engine->CacheFile("models\tree.x", 3);   // no such kind
    r.engine->CacheFile(nullptr, 4);
    // Kinds 4 and 8 each make a mesh in slot 0 and destroy it again, which gives the two entries.
    // The unknown kind and the null name add none.
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "destroy-mesh0"), 2);
    EXPECT_EQ(r.engine->ObjectCount(), 0);
    EXPECT_FALSE(r.engine->Slot(0)->m_bActive);
}

TEST(EEngineTable, LimitAndReuseOfTheLowestFreeSlot) {
    EngineRig r;
    // Stops at the first failure and prints its index, since the later steps need a completely
    // full table.
    for (int i = 0; i < 4096; ++i) ASSERT_NE(r.Add(OBJ_MESH), nullptr) << i;
    EXPECT_EQ(r.engine->ObjectCount(), 4096);
    EXPECT_EQ(r.Add(OBJ_MESH), nullptr);
    EXPECT_EQ(NewestConsoleLine(), "*** Over Objects Limit!");
    // The refused object must not be counted, or the total would drift away from the number of
    // live slots.
    EXPECT_EQ(r.engine->ObjectCount(), 4096);

    // The last slot is freed and taken again like any other.
    r.engine->DeleteObject(r.engine->Slot(4095));
    EWorldObject* last = r.Add(OBJ_MESH);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_iSlot, 4095);
    EXPECT_EQ(r.engine->Slot(4096), nullptr);  // an index equal to the count is outside
    EXPECT_EQ(r.engine->Slot(-1), nullptr);

    // Freed in the order 700, 100 but handed out as 100, 700: the lowest index wins, not the slot
    // freed last.
    r.engine->DeleteObject(r.engine->Slot(700));
    r.engine->DeleteObject(r.engine->Slot(100));
    EWorldObject* again = r.Add(OBJ_MESH);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_iSlot, 100);
    EXPECT_EQ(r.Add(OBJ_MESH)->m_iSlot, 700);
}

TEST(EEngineTable, LightIndicesStartAtTenAndReuseTheLowestFree) {
    EngineRig r;
    EWorldObject* a = r.Add(OBJ_POINT_LIGHT, "");
    EWorldObject* b = r.Add(OBJ_SPOT_LIGHT, "");
    // Reads the index from the payload, where it is kept for point, spot and directional lights
    // alike; it is not the slot number.
    auto index = [&](EWorldObject* o) { return r.Payload<LightPayload>(o)->m_iIndex; };
    EXPECT_EQ(index(a), 10);
    EXPECT_EQ(index(b), 11);
    // The engine's light list uses the same index, so the entry and the payload's own number have
    // to agree.
    EXPECT_EQ(r.engine->m_pLights[10], a->m_pObject);
    EXPECT_EQ(r.Payload<LightPayload>(a)->m_Light.Type, pgfx::D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(r.Payload<LightPayload>(a)->m_Light.Attenuation1, 0.004f);
    EXPECT_FLOAT_EQ(r.Payload<LightPayload>(b)->m_Light.Phi, 3.1415927f);
    r.engine->DeleteObject(a);
    // The entry must be cleared along with the light, or the list would keep a pointer to a
    // destroyed payload.
    EXPECT_EQ(r.engine->m_pLights[10], nullptr);
    EWorldObject* c = r.Add(OBJ_DIRECTIONAL_LIGHT, "");
    EXPECT_EQ(index(c), 10);
    // Index 10 has gone to the directional light and 11 is still held by the spot light, so 12 is
    // the lowest one free.
    EXPECT_EQ(index(r.Add(OBJ_POINT_LIGHT, "")), 12);
}

TEST(EEngineTable, NamesAreCutAndNeighboursKept) {
    EngineRig r;
    EWorldObject* o = r.Add(OBJ_MESH);
    // In the stored record these two flags come right after the name. Set to 1 and 0, they show
    // whether a name that is too long spills over into them.
    o->m_bRestored = 1;
    o->m_bDeleteMe = 0;
    r.engine->SetObjectName(o, std::string(40, 'n').c_str());
    EXPECT_EQ(std::strlen(o->m_szName), 31u);
    EXPECT_EQ(o->m_bRestored, 1);
    EXPECT_EQ(o->m_bDeleteMe, 0);
    r.engine->SetObjectName(o, nullptr);
    // A null name is ignored: the 31 characters from before are still there.
    EXPECT_EQ(std::strlen(o->m_szName), 31u);

    // Animation names: a name that does not fit is refused and the old one stays.
    EWorldObject* c = r.Add(OBJ_SKINNED, "chars\\guard.x");
    EXPECT_TRUE(r.engine->SetObjectAnimation(c, "walk", true, 0.2f));
    EXPECT_STREQ(c->m_szAnimName, "walk");
    EXPECT_EQ(c->m_bAnimLoop, 1);
    // 32 characters leave no room for the NUL and are refused, while the 31 tried next just fit.
    EXPECT_FALSE(r.engine->SetObjectAnimation(c, std::string(32, 'a').c_str(), false, 0));
    EXPECT_STREQ(c->m_szAnimName, "walk");
    EXPECT_TRUE(r.engine->SetObjectAnimation(c, std::string(31, 'b').c_str(), false, 0));
    EXPECT_EQ(std::string(c->m_szAnimName), std::string(31, 'b'));
    EXPECT_FALSE(r.engine->SetObjectAnimation(o, "walk", true, 0));  // not a character
    // An object that cannot be animated counts as finished, but a null object answers false;
    // callers that wait for the end see a difference.
    EXPECT_TRUE(r.engine->IsAnimationFinished(o));
    EXPECT_FALSE(r.engine->IsAnimationFinished(nullptr));
    // The null outputs do no harm because a mesh is turned down before there is anything to write.
    EXPECT_FALSE(r.engine->GetObjectSocket(o, "hand", nullptr, nullptr));
}

TEST(EEngineTable, StateChangesSwitchLightsAndReRegister) {
    EngineRig r;
    EWorldObject* lamp = r.Add(OBJ_POINT_LIGHT, "");
    r.log.clear();
    // The second number is a mask of the bits to change: the first call clears bit 0x1 and the
    // next sets it again.
    r.engine->SetObjectState(lamp, 0, 0x1);
    r.engine->SetObjectState(lamp, 0x1, 0x1);
    // The full list is compared because order counts: the light is switched first, then the catch
    // table is updated, then the intersection table.
    EXPECT_EQ(r.log, (Log{"light-off0", "catch-update0", "isect-update0", "light-on0", "catch-update0",
                          "isect-update0"}));
    // Written straight into the slot to get a known start value without a state change being
    // logged.
    lamp->m_dwState = 0xF0;
    r.engine->SetObjectState(lamp, 0x0F, 0x3C);
    // Bits outside the mask stay and bits inside it come from the new value: 0xF0 without 0x3C is
    // 0xC0, 0x0F within 0x3C is 0x0C, together 0xCC.
    EXPECT_EQ(lamp->m_dwState, 0xCCu);
    r.engine->SetObjectCollisionClass(lamp, 0xFF, 0x06);
    EXPECT_EQ(lamp->m_dwCollisionClass, 0x06u);

    EWorldObject* sprite = r.Add(OBJ_SPRITE, "s.spr");
    r.engine->SetObjectState(sprite, 0x800, 0x800);
    // The sprite is handed the merged state of its slot, not just the bits that were changed.
    EXPECT_EQ(r.Payload<FakeSprite>(sprite)->m_flags, sprite->m_dwState);
    r.engine->SetSpriteColorF(sprite, 1.0f, 0.5f, 0.0f, 2.0f);
    // The four values fill the bytes from the top down: 1.0 gives FF, 0.5 * 255 = 127.5 is cut to
    // 7F, 0 gives 00, and 2.0 is limited to FF.
    EXPECT_EQ(r.Payload<FakeSprite>(sprite)->m_colour, 0xFF7F00FFu);
}

TEST(EEngineTable, RigidBodyFollowsTheFlag) {
    EngineRig r;
    EWorldObject* crate = r.Add(OBJ_MESH);
    r.log.clear();
    r.engine->SetObjectFlags(crate, FLAG_RIGID_BODY, FLAG_RIGID_BODY);
    // The body object exists as soon as the flag is set, even though the world has not started;
    // building it is a separate step.
    ASSERT_NE(crate->m_pRigidBody, nullptr);
    EXPECT_TRUE(Logged(r.log, "physics-mode0"));
    EXPECT_FALSE(Logged(r.log, "body-build0"));  // built by the world's first frame

    r.engine->SetObjectFlags(crate, 0, FLAG_RIGID_BODY);
    // Clearing the flag both releases the body and empties the slot's pointer, so setting the flag
    // later makes a new one.
    EXPECT_EQ(crate->m_pRigidBody, nullptr);
    EXPECT_TRUE(Logged(r.log, "body-release"));

    // With the world already running no first frame will come to build the body, so setting the
    // flag has to build it at once.
    r.engine->m_bWorldStarted = 1;
    r.engine->SetObjectFlags(crate, FLAG_RIGID_BODY, FLAG_RIGID_BODY);
    EXPECT_TRUE(Logged(r.log, "body-build0"));

    // A push takes the body's block, changes it and wakes the body.
    r.log.clear();
    r.engine->PushObject(crate, D3DXVECTOR3(0, 7, 0));
    // A reference into the fake body, so the checks in the loop below see the values left by the
    // latest push.
    const RigidBodyParams& p = static_cast<FakeBody*>(crate->m_pRigidBody)->m_params;
    EXPECT_FLOAT_EQ(p.m_fGravity, 1.25f);
    EXPECT_EQ(p.m_iValue3, 3);
    EXPECT_EQ(p.m_iValue5, 5);
    EXPECT_EQ(p.m_bCollideWithPlayer, 0);
    // The body is woken before the push is applied, and nothing else is logged.
    EXPECT_EQ(r.log, (Log{"wake 10.000000 still", "push 7.000000"}));
    // A push at a point keeps the player's collision exactly when its flag is 0.
    struct AtCase {
        int flag;
        uint8_t collide;
    } atCases[] = {{0, 1}, {1, 0}, {5, 0}};
    for (const AtCase& c : atCases) {
        r.engine->PushObjectAt(crate, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 9), 3.0f, 4.0f, c.flag, 6, 7);
        // Three pushes with 3.0 must each leave 3.25: the value is set anew every time and does
        // not build up.
        EXPECT_FLOAT_EQ(p.m_fGravity, 3.25f);
        EXPECT_EQ(p.m_iValue3, 6);
        EXPECT_EQ(p.m_iValue5, 7);
        EXPECT_EQ(p.m_bCollideWithPlayer, c.collide) << c.flag;
    }
    // The 4.0 passed to the push is the value the body is woken with, where the plain push above
    // used 10.
    EXPECT_EQ(r.log.back(), "wake 4.000000 still");
    r.engine->DeleteObject(crate);
    // The log was cleared after the earlier release, so this entry can come from the deletion
    // alone.
    EXPECT_TRUE(Logged(r.log, "body-release"));
}

TEST(EEngineTable, DeletingACharacterDropsItsSocketLinks) {
    EngineRig r;
    EWorldObject* guard = r.Add(OBJ_SKINNED, "chars\\guard.x", "guard");
    EWorldObject* gun = r.Add(OBJ_MESH, "gun.x");
    // The target is looked up by its object name. The guard exists but has no such socket, and a
    // link that fails this way must stay off.
    r.engine->LinkObjectBySocket(gun, true, "guard", "nosocket");
    EXPECT_EQ(gun->m_bSocketLink, 0);
    r.engine->LinkObjectBySocket(gun, true, "guard", "hand");
    EXPECT_EQ(gun->m_bSocketLink, 1);
    EXPECT_EQ(gun->m_pSocketTarget, guard);
    EXPECT_STREQ(gun->m_szSocketObjectName, "guard");
    r.engine->DeleteObject(guard);
    EXPECT_EQ(gun->m_bSocketLink, 0);
    // Without this the gun would go on following a slot that is free or already belongs to another
    // object.
    EXPECT_EQ(gun->m_pSocketTarget, nullptr);
}

TEST(EEngineTable, DeleteWorldObjectsOrderAndScope) {
    EngineRig r;
    EWorldObject* gameSprite = r.Add(OBJ_SPRITE, "hud.spr");  // not a level object
    EWorldObject* lamp = r.Add(OBJ_POINT_LIGHT, "");          // lights always go
    EWorldObject* wall = r.Add(OBJ_MESH);
    EWorldObject* gameMesh = r.Add(OBJ_MESH);
    // Marks just the wall as part of the level, so the first deletion has to tell it from the
    // otherwise equal game mesh.
    wall->m_bLevelObject = 1;
    r.log.clear();
    r.engine->DeleteWorldObjects(false);
    EXPECT_TRUE(gameSprite->m_bActive);
    EXPECT_TRUE(gameMesh->m_bActive);
    EXPECT_FALSE(wall->m_bActive);
    EXPECT_FALSE(lamp->m_bActive);
    // Meshes go before lights so their light selections end first.
    auto mesh = std::find(r.log.begin(), r.log.end(), "destroy-mesh2");
    // The lamp sits in slot 1 and the wall in slot 2, so a single pass in slot order would destroy
    // the light first and fail the comparison.
    auto light = std::find(r.log.begin(), r.log.end(), "destroy-light1");
    ASSERT_TRUE(mesh != r.log.end() && light != r.log.end());
    EXPECT_LT(mesh, light);
    // With true the level mark no longer matters, and the game's own sprite and mesh go as well.
    r.engine->DeleteWorldObjects(true);
    EXPECT_EQ(r.engine->ObjectCount(), 0);
}

TEST(EEngineTable, PathRampsTurnIntoEachOther) {
    EngineRig r;
    EWorldObject* cart = r.Add(OBJ_MESH);
    r.engine->SetBezierParams(cart, true, "start", 0, 0, false, 0, true, false, false, 64);
    // Starting looks up the node by the name given above and stores the pointer, which the stop at
    // the end drops again.
    r.engine->StartBezierPath(cart);
    EXPECT_EQ(cart->m_Bezier.m_bMoving, 1);
    EXPECT_NE(cart->m_Bezier.m_pStartNode, nullptr);

    BezierMotion& b = cart->m_Bezier;
    r.engine->SlowDownOnPath(cart, 4);
    EXPECT_EQ(b.m_bSlowing, 1);
    // The ramp counts down from its full duration, so what is left divided by the duration is the
    // share of speed remaining.
    EXPECT_FLOAT_EQ(b.m_fRamp, 4);
    b.m_fRamp = 1;  // a quarter of the speed is left
    // If this call were taken, the duration would become 9 and the share of speed would jump.
    r.engine->SlowDownOnPath(cart, 9);  // ignored while slowing
    EXPECT_FLOAT_EQ(b.m_fRampDuration, 4);
    r.engine->SpeedUpOnPath(cart, 2);   // same share of the new ramp
    EXPECT_EQ(b.m_bSlowing, 0);
    EXPECT_EQ(b.m_bSpeeding, 1);
    // A quarter of the speed was left, 1 of 4, so the new ramp of 2 starts at 2 * 1/4 = 0.5 and
    // the cart neither jerks nor stops.
    EXPECT_FLOAT_EQ(b.m_fRamp, 0.5f);
    EXPECT_FLOAT_EQ(b.m_fRampDuration, 2);

    // Held at a blocker it may not pass: nothing changes.
    b.m_bSpeeding = 0;
    // A new slot may pass blockers by default, but the path parameters set above took that away,
    // so the hold counts here.
    b.m_bHeld = 1;
    r.engine->SpeedUpOnPath(cart, 3);
    EXPECT_EQ(b.m_bHeld, 1);
    EXPECT_EQ(b.m_bSpeeding, 0);
    // The permission alone does not free the cart; the next request to speed up ends the hold.
    r.engine->SetPassingThroughBlockers(cart, true);
    r.engine->SpeedUpOnPath(cart, 3);
    EXPECT_EQ(b.m_bHeld, 0);
    EXPECT_EQ(b.m_bSpeeding, 1);

    r.engine->StopBezierPath(cart);
    EXPECT_EQ(b.m_bMoving, 0);
    EXPECT_EQ(b.m_pStartNode, nullptr);
    // Stopping ends the motion but keeps the path switched on and its node name, which is what a
    // later start needs to find the node again.
    EXPECT_EQ(b.m_bActive, 1);
    EXPECT_STREQ(b.m_szStartNode, "start");
    // A null object is answered with state 0.
    EXPECT_EQ(r.engine->GetBezierMotionState(nullptr), 0);
}

TEST(EEngineTable, OperationsActOnlyOnTheirKinds) {
    EngineRig r;
    EWorldObject* boat = r.Add(OBJ_MESH);
    EWorldObject* box = r.Add(OBJ_MESH);
    EWorldObject* lamp = r.Add(OBJ_POINT_LIGHT, "");
    EWorldObject* spot = r.Add(OBJ_SPOT_LIGHT, "");
    FakeMesh* boatMesh = r.Payload<FakeMesh>(boat);
    boatMesh->m_lo = D3DXVECTOR3(-2, 0, -4);
    boatMesh->m_hi = D3DXVECTOR3(2, 6, 0);
    D3DXVECTOR3 half{9, 9, 9};
    r.engine->GetMeshHalfSize(boat, &half);
    // Half of the box in each direction: (2 + 2) / 2 = 2, (6 - 0) / 2 = 3 and (0 + 4) / 2 = 2. The
    // box is not centred on the origin, so taking the upper corner alone would give other numbers.
    EXPECT_EQ(half, D3DXVECTOR3(2, 3, 2));
    half = D3DXVECTOR3(9, 9, 9);
    r.engine->GetMeshHalfSize(lamp, &half);  // not a mesh: output untouched
    EXPECT_EQ(half, D3DXVECTOR3(9, 9, 9));

    r.engine->SetObjectPosition(boat, D3DXVECTOR3(10, 0, 0));
    r.engine->SetObjectPosition(box, D3DXVECTOR3(4, 1, 0));
    r.engine->LinkToCarrier(box, boat);
    EXPECT_EQ(boatMesh->m_carried, box);
    // The offset is the carrier's position minus the carried object's: 10 - 4 = 6 and 0 - 1 = -1.
    // The other way round the signs would flip.
    EXPECT_EQ(boatMesh->m_carryOffset, D3DXVECTOR3(6, -1, 0));

    // Action blocks belong to meshes and point lights only.
    ActionParams a;
    a.m_fKillDelay = 3;
    r.engine->SetActionParams(spot, a);
    r.engine->SetActionParams(box, a);
    ActionParams got;
    r.engine->GetActionParams(box, &got);
    EXPECT_FLOAT_EQ(got.m_fKillDelay, 3);
    ActionParams untouched;
    // A marker value: the spot light neither stored the block above nor writes to the output here,
    // so -1 survives.
    untouched.m_fKillDelay = -1;
    r.engine->GetActionParams(spot, &untouched);
    EXPECT_FLOAT_EQ(untouched.m_fKillDelay, -1);

    // A death block is taken by every kind and sets the health counter.
    DeathParams d;
    d.m_fHealth = 25;
    r.engine->SetDeathParams(spot, d);
    EXPECT_FLOAT_EQ(spot->m_fHealth, 25);

    // Light records are written and re-applied.
    r.log.clear();
    r.engine->SetLightRange(spot, 200);
    r.engine->SetLightRange(box, 200);
    EXPECT_FLOAT_EQ(r.Payload<LightPayload>(spot)->m_Light.Range, 200);
    // One entry, for the spot light in slot 3: the same call on the box is ignored and applies
    // nothing.
    EXPECT_EQ(r.log, (Log{"light-apply3"}));

    // The position of a light is read back into its slot.
    r.engine->SetObjectPosition(lamp, D3DXVECTOR3(1, 2, 3));
    // Clears the slot's copy while the light itself keeps its position, so a getter that trusted
    // the slot would answer with zeros.
    lamp->m_vPos = D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 p{0, 0, 0};
    r.engine->GetObjectPosition(lamp, &p);
    EXPECT_EQ(p, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(lamp->m_vPos, D3DXVECTOR3(1, 2, 3));
}

TEST(EEngineTable, PayloadsCarryTheirMemoryTagsFromCreationToFreeing) {
    EngineRig r;
    // The console is made on first use with records of its own; make it
    // before counting so the test holds when it runs alone.
    Console::Print("");
    MemTracker::Reset();
    g_Settings.SystemDebug = 1;
    // Other live allocations, such as the console's, are already in this counter, so later checks
    // work with the difference from here.
    const int liveBefore = g_iLiveDirectA;
    // Finds the number of live payloads under a tag. Unused tracker entries are skipped, and a tag
    // that is not listed counts as 0.
    auto count = [](const char* tag) {
        for (int i = 0; i < MemTracker::kMaxTags; ++i) {
            const char* name = nullptr;
            int n = 0;
            if (MemTracker::Entry(i, name, n) && std::strcmp(name, tag) == 0) return n;
        }
        return 0;
    };

    ObjectDesc crate;
    crate.type = OBJ_MESH;
    std::strcpy(crate.fileName, "models\\crate.x");
    // With the flag in the description the body is made during creation, so this one call accounts
    // for two tags.
    crate.flags = FLAG_RIGID_BODY;
    EWorldObject* a = r.engine->AddObject(&crate);
    EWorldObject* b = r.Add(OBJ_MESH);
    r.Add(OBJ_POINT_LIGHT, "");
    r.Add(OBJ_SPOT_LIGHT, "");
    r.factory.m_characterCreates = false;  // a character that fails still gets its shadow
    r.Add(OBJ_SKINNED, "chars\\nobody.x");
    r.factory.m_meshCreates = false;       // a mesh that fails is counted nowhere
    EXPECT_EQ(r.Add(OBJ_MESH, "missing.x"), nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(count("EMesh"), 2);
    EXPECT_EQ(count("ERigidBodyVerlet"), 1);
    EXPECT_EQ(count("ELight"), 2);
    EXPECT_EQ(count("EShadowProjected"), 1);
    // The sum of the four tags: 2 meshes, 1 body, 2 lights and 1 shadow. The failed mesh and the
    // failed character add nothing.
    EXPECT_EQ(g_iLiveDirectA - liveBefore, 6);

    // The body follows its flag, with the same tag both ways.
    r.engine->SetObjectFlags(b, FLAG_RIGID_BODY, FLAG_RIGID_BODY);
    EXPECT_EQ(count("ERigidBodyVerlet"), 2);
    r.engine->SetObjectFlags(a, 0, FLAG_RIGID_BODY);
    EXPECT_EQ(count("ERigidBodyVerlet"), 1);

    // A pane slot's tag goes when its lifetime ends.
    MemTracker::Add("m_pPanes");
    // The pane is put into its slot by hand, so its tag and its place in the live counter are
    // added by hand too, for the update to take away.
    ++g_iLiveDirectA;
    r.engine->m_pPanes[3] = new FakePane(r.log);
    r.engine->m_fPaneLife[3] = 0.05f;
    // A frame of 0.1 is longer than the 0.05 of life left, so a single update ends the pane.
    r.engine->m_fFrameTime = 0.1f;
    r.engine->UpdatePanes();
    EXPECT_EQ(r.engine->m_pPanes[3], nullptr);

    // A removal that finds no tag prints to the console; if that happened during the deletion,
    // this mark would no longer be the newest line.
    Console::Print("--mark--");
    r.engine->DeleteWorldObjects(true);
    // Bodies, shadows and lights must have removed their tags along with the meshes, and the
    // pane's tag went earlier.
    EXPECT_EQ(MemTracker::EntryCount(), 0);
    EXPECT_EQ(NewestConsoleLine(), "--mark--");  // no removal without its tag
    EXPECT_EQ(g_iLiveDirectA, liveBefore);
    // The setting and the tracker are global, so both are put back for the tests that run
    // afterwards.
    g_Settings.SystemDebug = 0;
    MemTracker::Reset();
}
