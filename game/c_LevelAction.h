#pragma once
// The level-specific scripted sequences: the interface the hub uses.

class c_LevelAction {
public:
    c_LevelAction() = default;
    virtual ~c_LevelAction() = default;

    void OnEnterWorld();
    void OnExitWorld();
    void Update();
};

extern c_LevelAction LA;
