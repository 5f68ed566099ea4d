#pragma once
// Snapshots of one world object inside a save block: a byte 0 for none, or
// a byte 1, the object's slot record, its orientation (52 bytes) and its
// scale (12 bytes). Reading one creates the object again.
#include <cstdio>

#include "core/engine/ObjectDesc.h"

class EEngine;
struct EWorldObject;

// Writes the snapshot of `obj`; a null or free slot writes the byte 0.
// False when the file took fewer bytes.
bool WriteObjectRef(FILE* f, EWorldObject* obj, EEngine* engine = nullptr);

// Reads one snapshot and creates its object through AddObject; *out is the
// new object, or null for an empty snapshot or an object that could not be
// created. Returns false (and *out null) when the file ends inside the
// snapshot: the rest of the block cannot be trusted then. `engine` null means
// the one engine.
bool ReadObjectRef(FILE* f, EWorldObject** out, EEngine* engine = nullptr);

// Copies onto the live `obj` every field of a stored slot record that a load
// restores: name, file name, state, flags, placement, motion, death block,
// health, fly-away state and the path settings and running state (the slot's
// path node pointers stay; an active path without a start node finds it by
// the stored name). Identity, the active byte and the kind are left alone.
void RestoreRecordFields(EWorldObject* obj, const EWorldObject& image, EEngine& e);

// The request that makes the object of a stored slot record again: its type,
// state, flags, collision class, file name, position, range, disappear range
// and centre byte, with the stored orientation and scale.
void DescFromRecord(const EWorldObject& image, const Orientation& o, const D3DXVECTOR3& scale, ObjectDesc* desc);
