// The snow before its layers are built: no level has falling snow.
#include "world/weather/Snow.h"

class Snow Snow;

void Snow::Init() {}
void Snow::Release() {}
void Snow::Update() {}
void Snow::Render() {}
