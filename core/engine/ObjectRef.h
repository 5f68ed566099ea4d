#pragma once
// Snapshots of one world object inside a save block: a byte 0 for none, or
// a byte 1, the object's slot record, its orientation (52 bytes) and its
// scale (12 bytes). Reading one creates the object again.
#include <cstdio>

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
