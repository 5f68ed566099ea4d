#pragma once
// The character part of a segment query's result: what a character's bone
// spheres report for the nearest crossing. The character test writes the
// crossing's fraction of the segment into `distance`; the character list
// turns it into world units (fraction x segment length).
#include <cstring>

#include "core/math/EVector.h"

struct EWorldObject;

struct CharacterHit {
    static constexpr int kNameSize = 128;

    unsigned char hit = 0;
    EWorldObject* object = nullptr;
    EVector point;
    float distance = 0;
    char boneName[kNameSize] = {};
    char bodyPart[kNameSize] = {};

    // Clears the result before a nearer hit is written.
    void Reset() {
        hit = 0;
        object = nullptr;
        point = EVector();
        distance = 0;
        std::memset(boneName, 0, sizeof boneName);
        std::memset(bodyPart, 0, sizeof bodyPart);
    }
};
