// The text-key store: labels beginning with '>' and their texts, newest first.
#include "core/base/TextKeys.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/base/Base.h"
#include "core/console/MemTracker.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr int kFileLineMax = 512;
constexpr int kLabelMax = 255;
// Expand looks up at most this many characters from a '>', the '>' included, so a label meant for
// expansion has to fit in 127.
constexpr int kTokenMax = 127;
constexpr int kExpandMax = 4095;

strtext* g_head = nullptr;
int g_count = 0;
// The number of entries read for each label, folded the way CompareNames
// folds, for the duplicate report of the loader.
std::unordered_map<std::string, int> g_folded;

// The copy comes from new[], so it is released with delete[]; `s` must not be null.
char* CopyText(const char* s) {
    size_t n = std::strlen(s);
    char* p = new char[n + 1];
    std::memcpy(p, s, n + 1);
    return p;
}

std::string Folded(const char* s) {
    std::string f(s);
    for (char& c : f) c = FoldLower(c);
    return f;
}

// Every entry and its two texts are registered with the memory-tag tracker.
strtext* PushFront() {
    strtext* node = new strtext;
    MemTracker::Add("strtext");
    ++g_iLiveDirectA;
    // Both texts start as owned empty strings instead of null, because Find runs strcmp on the key
    // of whatever entry it passes.
    node->key = CopyText("");
    MemTracker::Add("text->klucz");
    node->text = CopyText("");
    MemTracker::Add("text->zawartosc");
    node->next = g_head;
    if (g_head) g_head->prev = node;
    g_head = node;
    ++g_count;
    return node;
}

void FreeAll(bool track) {
    strtext* node = g_head;
    while (node) {
        strtext* next = node->next;
        delete[] node->key;
        delete[] node->text;
        delete node;
        if (track) {
            MemTracker::Remove("text->klucz");
            MemTracker::Remove("text->zawartosc");
            MemTracker::Remove("strtext");
            --g_iLiveDirectA;
        }
        node = next;
    }
    g_head = nullptr;
    g_count = 0;
    g_folded.clear();
}

}  // namespace

// Defined after the indexes above so that it is destroyed before them.
class TextKeys TextKeys;

// At program exit the tracker and the console may already be gone, so the
// store is freed without reporting to them.
TextKeys::~TextKeys() { FreeAll(false); }

void TextKeys::Clear() { FreeAll(true); }

// The entry is not counted in g_folded, so a label given to it later takes no part in the
// duplicate report.
strtext* TextKeys::Add() { return PushFront(); }

int TextKeys::Load(const char* path) {
    Clear();
    FILE* f = pfs::Open(path ? path : "scripts\\text_keys.txt", "rt");
    if (!f) return 0;
    int read = LoadFrom(f);
    std::fclose(f);
    return read;
}

int TextKeys::LoadFrom(FILE* f) {
    if (!f) return 0;
    int read = 0;
    char line[kFileLineMax + 1];
    while (!std::feof(f) && !std::ferror(f)) {
        // The read has to be raw: ReadLine would expand labels already stored, and a repeated
        // label would turn into its text before it could be recognised.
        ReadLineRaw(f, line, kFileLineMax);
        if (line[0] != '>') continue;
        char label[kLabelMax + 1];
        CopyFirstWord(line, label, kLabelMax);
        const char* text = RestOfLine(line);
        // One '=' is dropped, but not a blank after it: ">M00 =Go" stores "Go" and ">M00 = Go"
        // stores " Go". The result still points into RestOfLine's static buffer, so it is copied
        // below.
        if (text[0] == '=') ++text;

        std::string folded = Folded(label);
        auto dup = g_folded.find(folded);
        // One line is logged for each earlier entry, so the third ">a" logs two. The entry is
        // stored all the same, and Find then meets it first. Folding makes ">A" a duplicate of
        // ">a" here, although Find tells them apart.
        if (dup != g_folded.end()) {
            char msg[kLabelMax + 32];
            std::snprintf(msg, sizeof msg, "Duplicate label %s", label);
            for (int i = 0; i < dup->second; ++i) WriteLog(msg, "!labels.txt");
        }
        strtext* node = PushFront();
        delete[] node->key;
        delete[] node->text;
        node->key = CopyText(label);
        node->text = CopyText(text);
        ++g_folded[folded];
        ++read;
    }
    return read;
}

strtext* TextKeys::Find(const char* label) {
    if (!label) return nullptr;
    for (strtext* node = g_head; node; node = node->next)
        if (std::strcmp(node->key, label) == 0) return node;
    return nullptr;
}

const char* TextKeys::Get(const char* label) {
    static const char empty[1] = {0};
    strtext* node = Find(label);
    return node ? node->text : empty;
}

int TextKeys::Expand(char* line, int bufferSize) {
    if (!line || bufferSize <= 0) return 0;
    size_t len = strnlen(line, static_cast<size_t>(bufferSize));
    if (len == static_cast<size_t>(bufferSize)) line[--len] = 0;  // keep it inside the buffer
    if (!g_head || !std::memchr(line, '>', len)) return static_cast<int>(len);
    int outMax = bufferSize - 1 < kExpandMax ? bufferSize - 1 : kExpandMax;
    std::string out;
    out.reserve(static_cast<size_t>(outMax));
    bool replaced = false;
    const char* p = line;
    while (*p && static_cast<int>(out.size()) < outMax) {
        // A label may start inside a word, but it runs to the next blank. With ">M00" stored as
        // "Go", "x>M00 now" becomes "xGo now", while ">M00, now" looks up ">M00," and, if that is
        // unknown, keeps its '>' as an ordinary character.
        if (*p == '>') {
            char token[kTokenMax + 1];
            const int n = CopyFirstWord(p, token, kTokenMax);
            if (strtext* node = Find(token)) {
                out += node->text;  // not expanded again
                p += n;
                replaced = true;
                continue;
            }
        }
        out.push_back(*p++);
    }
    if (!replaced) return static_cast<int>(len);
    // The loop tests the length only before each step, so the last text inserted can overshoot
    // outMax. The result is built apart from `line` because a text longer than its label would
    // overwrite characters not yet read.
    if (static_cast<int>(out.size()) > outMax) out.resize(static_cast<size_t>(outMax));
    std::memcpy(line, out.data(), out.size());
    line[out.size()] = 0;
    return static_cast<int>(out.size());
}

strtext* TextKeys::Head() { return g_head; }
int TextKeys::Count() { return g_count; }
