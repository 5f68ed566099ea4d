#pragma once
// The objectives: the interface the hub and the engine use.

class c_Objectives {
public:
    c_Objectives() = default;
    virtual ~c_Objectives() = default;

    void LoadAll();                       // every objective file
    void Init();                          // clears the slots of the world
    void AddPrimary(const char* name);
    void Remove(const char* name);
};

extern c_Objectives objective;
