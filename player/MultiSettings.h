#pragma once
// "scripts\sp.bin" (the server block, 204 bytes) and "scripts\pp.bin" (the
// local profile, 276 bytes): little-endian, field by field at fixed offsets.
//
// Reading follows the file's own rules: a file shorter than its record reads
// 0xFF for each missing byte; a name is used only up to its field's last
// byte, which always ends it; the soldier class is kept in 0..9 and the face
// in 0..25 (a short file's 0xFF bytes make -1, which counts as 0). Fields the
// record only carries for the wire (object references, unused words) are
// written as zero and ignored on reading.
#include <cstddef>
#include <cstdint>

#include "core/session/MultiSession.h"

inline constexpr size_t kServerSettingsBytes = 204;
inline constexpr size_t kMultiPlayerInfoBytes = 276;

void EncodeServerSettings(const ServerSettings& in, uint8_t (&out)[kServerSettingsBytes]);
// Decodes `size` bytes (missing ones read 0xFF, extra ones are ignored).
void DecodeServerSettings(const uint8_t* bytes, size_t size, ServerSettings& out);

void EncodeMultiPlayerInfo(const MultiPlayerInfo& in, uint8_t (&out)[kMultiPlayerInfoBytes]);
void DecodeMultiPlayerInfo(const uint8_t* bytes, size_t size, MultiPlayerInfo& out);

// The four file operations. Reading a file that does not open leaves the
// record as it was and gives false; a file of the wrong size still loads (as
// above) with a line in "!error.txt". Writing gives false, with a line, when
// the file cannot be written.
bool ReadServerSettingsFile(const char* path, ServerSettings& out);
bool WriteServerSettingsFile(const char* path, const ServerSettings& in);
bool ReadMultiPlayerInfoFile(const char* path, MultiPlayerInfo& out);
bool WriteMultiPlayerInfoFile(const char* path, const MultiPlayerInfo& in);
