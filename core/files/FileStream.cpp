/*
 * Wraps one C stream and gives fixed answers when none is open, so callers need no check of their
 * own. Open closes the previous stream first, and the destructor closes the last one. ReadLine is
 * built on the virtual GetChar, while the other operations use the stream directly.
 */
#include "core/files/FileStream.h"

#include <cstring>

#include "platform/fs/FileSystem.h"

FileStream::FileStream() { std::strcpy(name, "unknown"); }

FileStream::~FileStream() { FileStream::Close(); }

bool FileStream::Open(const char* path, const char* mode) {
    Close();
    if (!path) path = "";
    std::strncpy(name, path, sizeof(name) - 1);
    // strncpy adds no NUL when the path fills the field.
    name[sizeof(name) - 1] = '\0';
    file = pfs::Open(path, mode ? mode : "rb");
    return file != nullptr;
}

void FileStream::Close() {
    if (file) std::fclose(file);
    file = nullptr;
}

size_t FileStream::Read(void* buffer, size_t size) {
    if (!file || !buffer || size == 0) return 0;
    return std::fread(buffer, 1, size, file);
}

int64_t FileStream::Tell() {
    if (!file) return 0;
    return static_cast<int64_t>(static_cast<int32_t>(std::ftell(file)));
}

int FileStream::Seek(int64_t offset, int origin) {
    if (!file) return -1;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return 1;
    // The low half is taken as signed: 0xffffffff becomes -1, one byte back from SEEK_CUR.
    long low = static_cast<int32_t>(static_cast<uint32_t>(offset & 0xffffffffu));
    return std::fseek(file, low, origin) == 0 ? 0 : 1;
}

int FileStream::GetChar() {
    if (!file) return -1;
    int c = std::fgetc(file);
    return c == EOF ? -1 : c;
}

int FileStream::ReadLine(char* buffer, int max) {
    if (!buffer || max < 0) return 0;
    int n = 0;
    while (n < max) {
        int c = GetChar();
        if (c < 0) break;
        if (c == '\n' || c == '\r') {
            if (c == '\r') GetChar();
            buffer[n++] = '\n';
            buffer[n] = '\0';
            return n;
        }
        buffer[n++] = static_cast<char>(c);
    }
    // Here n can equal max, hence the extra byte in the buffer.
    buffer[n] = '\0';
    // A line longer than the buffer gives 0 (its bytes stay, terminated).
    return n >= max && max > 0 && !(file && std::feof(file)) ? 0 : n;
}

int64_t FileStream::Size() {
    if (!file) return 0;
    long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(file);
    // Going back also clears the stream's end-of-file mark.
    std::fseek(file, here, SEEK_SET);
    return size;
}
