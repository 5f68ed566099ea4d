#pragma once
// The snow-cloud sprites laid around a "snow_cloud" marker object: the
// interface the game hub uses. One global instance that shares the class's
// name.

class SnowClouds {
public:
    SnowClouds() = default;
    virtual ~SnowClouds() = default;
    SnowClouds(const SnowClouds&) = delete;
    SnowClouds& operator=(const SnowClouds&) = delete;

    void Init();      // world entry (only a level with a "snow_cloud" object gets clouds)
    void Release();   // world exit
    void Update();
};

extern class SnowClouds SnowClouds;
