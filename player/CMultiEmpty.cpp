// Multiplayer before the session is built: never in a session, no hosts,
// settings kept in memory only.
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
void CMulti::LoadServerSettings() {}
void CMulti::GetServerSettings(ServerSettings* out) const {
    if (out) *out = m_ServerSettings;
}
void CMulti::SetServerSettings(const ServerSettings& in) { m_ServerSettings = in; }
void CMulti::SaveServerSettings() {}
void CMulti::LoadProfile() {}
void CMulti::GetProfile(MultiPlayerInfo* out) const {
    if (out) *out = m_Profile;
}
void CMulti::SetProfile(const MultiPlayerInfo& in) { m_Profile = in; }
void CMulti::SaveProfile() {}
void CMulti::EnumHosts() {}
void CMulti::ChooseHost(int /*index*/) {}
