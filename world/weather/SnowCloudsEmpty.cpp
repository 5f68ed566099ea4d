// The snow clouds before their sprites are built: no level has any.
#include "world/weather/SnowClouds.h"

class SnowClouds SnowClouds;

void SnowClouds::Init() {}
void SnowClouds::Release() {}
void SnowClouds::Update() {}
