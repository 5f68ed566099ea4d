#pragma once
// The menu: the interface the hub, the engine and the window procedure use.
#include <cstdint>

class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu() = default;

    void OnKeyDown(int key);     // keys while the menu is open
    void EnterMenuScene();       // the 3-D start scene (switches rendering on itself)
    void OnEnterWorld();
    void OnExitWorld();
    void Update();
    void Render();

    uint8_t m_bOpen = 0;         // from the menu's open until its close
    uint8_t m_bStartScene = 0;   // the 3-D start scene is shown
};

extern CMenu Menu;
