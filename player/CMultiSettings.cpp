// The multiplayer module's two settings files.
#include "player/CMulti.h"
#include "player/MultiSettings.h"

void CMulti::LoadServerSettings() { ReadServerSettingsFile("scripts\\sp.bin", m_ServerSettings); }
// Both save methods drop the bool result, so the log line from WriteWhole is the only sign that a
// file was not written.
void CMulti::SaveServerSettings() { WriteServerSettingsFile("scripts\\sp.bin", m_ServerSettings); }
void CMulti::LoadProfile() { ReadMultiPlayerInfoFile("scripts\\pp.bin", m_Profile); }
void CMulti::SaveProfile() { WriteMultiPlayerInfoFile("scripts\\pp.bin", m_Profile); }
