#pragma once
// Free functions that every subsystem uses: log files, the line readers of the
// text formats, the words of script lines, name comparison, number-to-text,
// bounded string helpers, random helpers and the little-endian binary writers
// and readers of save games and settings files.
//
// Text is Windows-1250 bytes and stays bytes; characters are never used as
// array indices without going through unsigned char first.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- logs ------------------------------------------------------------------
// Appends the first 256 characters of `text` and a newline to `file`
// ("!error.txt" when null), opening and closing the file for this one line.
// A file that cannot be opened is skipped silently.
void WriteLog(const char* text, const char* file = nullptr);
// Writes the characters of `text` up to its end or `n` characters, then '\n'.
void WriteLine(FILE* f, const char* text, int n);
// A trace line to "!techs.txt", only while the `raporttechs` setting is on.
void WriteTech(const char* text);
// Deletes the logs that every run starts afresh: "!error.txt", "!subsets.txt",
// "!techs.txt" and "!textures.txt".
void ResetLogs();

// ---- line readers ------------------------------------------------------------
// Reads one line of at most `limit` characters into `buffer`, which holds
// limit + 1 bytes. '\n' ends the line; the '\r' of a CR LF pair is dropped. A
// longer line comes in pieces: the first `limit` characters, the character
// after them is dropped, the rest is the next line. Then text-key labels in
// the line are expanded in place, never past the buffer. Returns the length of
// the resulting line.
int ReadLine(FILE* f, char* buffer, int limit);
// The same reading without the label expansion. Returns the characters stored.
int ReadLineRaw(FILE* f, char* buffer, int limit);

// ---- words of a script line ----------------------------------------------------
// Words are separated by one or more blanks ' ' (tabs are ordinary characters).
// The first word (up to the first blank, leading blanks not skipped, at most
// 127 characters) equals `name` under CompareNames.
bool FirstWordIs(const char* line, const char* name);
// Copies the text up to its first blank, at most `max` characters, into `word`
// (room for max + 1) and ends it there; returns the characters copied.
int CopyFirstWord(const char* text, char* word, int max);
// The line after its first word, without the blanks around that word; blanks
// at the end stay. Lines of 512 characters or more give "_string too long!".
// The result lives in a static buffer until the next call.
const char* RestOfLine(const char* line);
// Word `n` (0 = the first) with leading blanks skipped; "" when there are fewer
// words; "_string too long!" for lines of 512 characters or more. Static buffer.
const char* NthWord(const char* line, int n);
// Ends the text at its first blank; returns that index, or the length (0 for null).
int CutAtSpace(char* text);
// Clears trailing blanks down to index 1 (the first character always stays);
// returns the index where it stopped (-1 for an empty text, 0 for null).
int TrimRight(char* text);

// ---- names and comparisons --------------------------------------------------------
// The comparison of every look-up by name: the shorter text orders first;
// texts of equal length compare character by character after folding 'A'-'Z'
// to lower case, as signed 8-bit values. -1, 0 or 1; null counts as "".
int CompareNames(const char* a, const char* b);
// 'A'-'Z' to lower case, any other byte as it is: the fold of CompareNames, for
// keys of tables looked up by name.
char FoldLower(char c);
bool CharEqualNoCase(char a, char b);
// Lowers 'A'-'Z' and the nine Polish capitals of Windows-1250 in place.
void ToLowerPl(char* text);
// `part` occurs in `text`, both lowered as ToLowerPl does. An empty part is
// found in any non-empty text; an empty text contains nothing. Any length.
bool ContainsNoCase(const char* text, const char* part);
// Letters, digits and '!', '-', '.', '\', '_' only; false for null, true for "".
bool IsValidFileName(const char* text);
// The game path opens for binary reading; false for null or "".
bool FileExists(const char* path);
bool NearlyEqual(float a, float b, float tol);

// ---- numbers and text ---------------------------------------------------------------
// "07" for 0 to 9, other values as they are. Static buffer.
const char* TwoDigitText(int n);
// Decimal text of n; `buffer` holds at least 12 bytes (use the array form
// where the buffer is a char array).
void IntToText(int n, char* buffer);
template <size_t N>
inline void IntToText(int n, char (&buffer)[N]) {
    static_assert(N >= 12, "an int needs 12 bytes");
    IntToText(n, static_cast<char*>(buffer));
}
// x rounded half away from zero to `decimals` decimals (0 to 30), always that
// many decimals, a leading '-' for negative x even when it rounds to 0.
// Static buffer.
const char* FloatText(float x, int decimals);
// |x| with `decimals` decimals taken (not rounded) from an 11-significant-digit
// conversion. Static buffer.
const char* FixedText(float x, int decimals);

// Bounded string helpers: `size` is the destination's size in bytes; the
// result is always terminated and never longer than size - 1 characters.
// StrCopy returns the characters copied + 1, StrAppend the characters
// appended + 1 (0 when size is 0 or the destination is null).
int StrCopy(char* dst, size_t size, const char* src);
int StrAppend(char* dst, size_t size, const char* text);
int StrAppendInt(char* dst, size_t size, int n);
int StrAppendFloat2(char* dst, size_t size, float x);
template <size_t N>
inline int StrCopy(char (&dst)[N], const char* src) { return StrCopy(dst, N, src); }
template <size_t N>
inline int StrAppend(char (&dst)[N], const char* text) { return StrAppend(dst, N, text); }
template <size_t N>
inline int StrAppendInt(char (&dst)[N], int n) { return StrAppendInt(dst, N, n); }
template <size_t N>
inline int StrAppendFloat2(char (&dst)[N], float x) { return StrAppendFloat2(dst, N, x); }

// ---- random helpers (GameRand, core/Random.h) -------------------------------------
// x * (GameRand() & 0x7FFF) / 32768: in [0, x).
float RandomFloat(float x);
// One of the four bullet-streak sprite names, by GameRand() & 3.
const char* RandomShotSprite();

// ---- binary writers and readers ---------------------------------------------------
// Little-endian, unaligned, written and read byte by byte. A null file or
// null data pointer does nothing and gives 0 / false.
int WriteBytes(FILE* f, const void* data, int n);  // bytes written
int ReadBytes(FILE* f, void* buf, int n);          // bytes read
bool WriteInt(FILE* f, int32_t value);
bool WriteInt(FILE* f, const int32_t* value);
bool ReadInt(FILE* f, int32_t* out);
// Bytes from the file's position to its end, or -1 for a stream that cannot
// tell (one that cannot seek): save readers check counts against it before
// they allocate anything for them.
long long BytesLeft(FILE* f);
bool WriteFloat(FILE* f, float value);
bool WriteFloat(FILE* f, const float* value);
bool ReadFloat(FILE* f, float* out);
bool WriteVec3(FILE* f, const float* v3);   // three floats, 12 bytes
bool ReadVec3(FILE* f, float* v3);
// One byte: 1 for any non-zero value, else 0.
bool WriteBool(FILE* f, int value);
// Reads one byte into *out (left unchanged when nothing could be read); the
// result is whether the byte read is non-zero.
bool ReadBool(FILE* f, bool* out);
bool ReadBool(FILE* f, unsigned char* out);
// int32 length, then the characters, no terminator.
bool WriteString(FILE* f, const char* text);
// int32 length n, then n characters. At most bufferSize - 1 of them are kept
// (always terminated); the rest are skipped so the stream stays aligned. A
// negative length, or one longer than what is left in the file, is refused
// with a console line (also written to "!error.txt") and gives false, so the
// caller ends its block.
bool ReadString(FILE* f, char* buffer, int bufferSize);
template <size_t N>
inline bool ReadString(FILE* f, char (&buffer)[N]) { return ReadString(f, buffer, static_cast<int>(N)); }
