#pragma once
// The text-key store: every text the player reads lives in
// "scripts\text_keys.txt" as a label beginning with '>' and its text; the
// program refers to texts by label and ReadLine expands labels in script lines.
//
// There is one store for the whole program. Its operations are static, so they
// can be called as TextKeys::Get(">M00"); the global object `TextKeys` owns the
// store and frees it at exit.
//
// The store is filled by TextKeys::Load at the start of the program instead of
// by a static constructor: the order of static construction across files is
// not fixed, and the file must be read from the data directory, which is only
// chosen once the program (or a test) runs.
#include <cstdio>

struct strtext {
    char* key = nullptr;   // own copy of the label, '>' included
    char* text = nullptr;  // own copy of the text
    strtext* prev = nullptr;
    strtext* next = nullptr;
};

class TextKeys {
public:
    TextKeys() = default;
    virtual ~TextKeys();
    TextKeys(const TextKeys&) = delete;
    TextKeys& operator=(const TextKeys&) = delete;

    // Empties the store and reads the text-key file (default
    // "scripts\text_keys.txt"). A missing file leaves the store empty; labels
    // that repeat one already read (under CompareNames) add
    // "Duplicate label %s" to "!labels.txt". Returns the entries read.
    static int Load(const char* path = "scripts\\text_keys.txt");
    // Adds the entries of an open text-key file (the store is not emptied).
    static int LoadFrom(FILE* f);
    // Frees every entry.
    static void Clear();

    // The newest entry whose label equals `label` byte for byte, or null.
    static strtext* Find(const char* label);
    // Its text, or a shared empty text. Owned by the store.
    static const char* Get(const char* label);
    // A new empty entry at the head of the list.
    static strtext* Add();
    // Replaces every known label in `line` by its text; the result is cut to
    // 4095 characters and to bufferSize - 1. Returns the resulting length.
    static int Expand(char* line, int bufferSize);

    static strtext* Head();
    static int Count();
};

// The store's owner (shares the class's name; TextKeys::Get and TextKeys.Get
// both reach the same store).
extern class TextKeys TextKeys;
