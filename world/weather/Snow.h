#pragma once
// Falling snow around the camera on winter levels: the interface the game hub
// uses. One global instance that shares the class's name.

class Snow {
public:
    Snow() = default;
    virtual ~Snow() = default;
    Snow(const Snow&) = delete;
    Snow& operator=(const Snow&) = delete;

    void Init();      // world entry of a winter level
    void Release();   // world exit
    void Update();
    void Render();
};

extern class Snow Snow;
