#include "game/HubServices.h"

namespace {
HubServices g_EmptyHubServices;
HubServices* g_pHubServices = nullptr;
}  // namespace

HubServices& Hub() { return g_pHubServices ? *g_pHubServices : g_EmptyHubServices; }
void SetHubServices(HubServices* services) { g_pHubServices = services; }
