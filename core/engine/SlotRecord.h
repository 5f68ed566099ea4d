#pragma once
// The stored form of one world-object slot: the 2496-byte record that the
// engine's save block and the object snapshots write. Every field sits at its
// fixed offset, little-endian; pointer fields are stored as four zero bytes.
#include <cstdint>
#include <cstdio>

#include "core/engine/EWorldObject.h"

constexpr int kSlotRecordSize = 2496;

// Writes every byte of the record (pointers and padding as 0).
void EncodeSlotRecord(const EWorldObject& obj, uint8_t* image);
// Fills `obj` with every value the record stores; pointers become null and
// every text field ends with a NUL inside its field.
void DecodeSlotRecord(const uint8_t* image, EWorldObject& obj);

// On an open save file. Write returns false when the file took fewer bytes;
// Read returns false on a short read and then leaves `obj` unchanged.
bool WriteSlotRecord(FILE* f, const EWorldObject& obj);
bool ReadSlotRecord(FILE* f, EWorldObject& obj);
