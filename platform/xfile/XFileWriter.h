#pragma once
// Writes a Document back out as a .x file in the text or the binary encoding.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/xfile/XFile.h"

namespace xfile {

struct WriteOptions {
    bool binary = true;
    int floatBits = 32;                  // 32 or 64
    std::vector<std::string> templates;  // declarations written before the data, in order
};

// Serialises the document's top-level objects (and the listed templates).
// False with a message when an object's data does not fit its template.
bool Write(const Document& doc, const WriteOptions& opt, std::vector<uint8_t>& out, std::string& error);

// Writes the image to a game path (through platform/fs); false when it cannot.
bool WriteWholeFile(const char* gamePath, const std::vector<uint8_t>& bytes);

}  // namespace xfile
