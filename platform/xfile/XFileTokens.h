/*
 * Names the 16-bit words a binary .x stream is built from; names, strings, integers, GUIDs and the
 * two list tokens are followed by a payload, while brackets, punctuation and type words stand
 * alone.
 */
#pragma once
// Token codes of the binary .x encoding (16-bit little-endian words).
#include <cstdint>

namespace xfile::tok {

enum : uint16_t {
    NAME = 1,
    STRING = 2,
    INTEGER = 3,
    GUID = 5,
    INTEGER_LIST = 6,
    FLOAT_LIST = 7,
    OBRACE = 10,
    CBRACE = 11,
    OPAREN = 12,
    CPAREN = 13,
    OBRACKET = 14,
    CBRACKET = 15,
    OANGLE = 16,
    CANGLE = 17,
    DOT = 18,
    COMMA = 19,
    SEMICOLON = 20,
    TEMPLATE = 31,
    WORD = 40,
    DWORD = 41,
    FLOAT = 42,
    DOUBLE = 43,
    CHAR = 44,
    UCHAR = 45,
    SWORD = 46,
    SDWORD = 47,
    VOID = 48,
    LPSTR = 49,
    UNICODE = 50,
    CSTRING = 51,
    ARRAY = 52,
};

}  // namespace xfile::tok
