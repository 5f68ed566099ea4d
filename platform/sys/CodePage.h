#pragma once
// The game's text is Windows-1250 bytes (the Central European code page):
// one table turns them into Unicode to show them and turns what a person
// types back into bytes. A character the code page lacks becomes '?'.
#include <cstdint>
#include <string>

namespace psys {

// The Unicode character of a byte; the five unassigned bytes (0x81, 0x83,
// 0x88, 0x90, 0x98) keep their own value, as the system conversion does.
char16_t Cp1250ToUnicode(unsigned char byte);
// The byte of a Unicode character, '?' when the code page has none.
unsigned char UnicodeToCp1250(char32_t code);

// Whole texts: bytes to UTF-8, and UTF-8 to bytes (a malformed sequence
// counts as one character the code page lacks).
std::string Cp1250ToUtf8(const std::string& bytes);
std::string Utf8ToCp1250(const std::string& utf8);

}  // namespace psys
