// The lens flare before its sprites are built: no flare is shown.
#include "world/sky/lensflare.h"

class lensflare lensflare;

void lensflare::Init() {}
void lensflare::Release() {}
void lensflare::Update() {}
