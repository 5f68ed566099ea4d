// Multiplayer before the session is built: never in a session, no hosts,
// the settings files are read and written by CMultiSettings.cpp.
#include "player/CMulti.h"

CMulti Multi;

void CMulti::OnEngineStart() {}
void CMulti::OnEngineShutdown() {}
void CMulti::OnEngineInitialized() {}
void CMulti::OnEngineTerm() {}
void CMulti::OnEnterWorld() {}
void CMulti::OnExitWorld() {}
void CMulti::Update() {}
void CMulti::Render() {}
void CMulti::Say(const char* /*text*/) {}
void CMulti::GetServerSettings(ServerSettings* out) const {
    if (out) *out = m_ServerSettings;
}
void CMulti::SetServerSettings(const ServerSettings& in) { m_ServerSettings = in; }
void CMulti::GetProfile(MultiPlayerInfo* out) const {
    if (out) *out = m_Profile;
}
void CMulti::SetProfile(const MultiPlayerInfo& in) { m_Profile = in; }
// No network session yet: a search finds nothing.
void CMulti::EnumHosts() {}
int CMulti::HostCount() const { return 0; }
void CMulti::HostName(int /*index*/, char* out, int size) const {
    if (out && size > 0) out[0] = 0;
}
void CMulti::ChooseHost(int /*index*/) {}
