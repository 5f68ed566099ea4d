#pragma once
// A small polymorphic file object over the C library's buffered stream. The
// music player opens its file through it and the Ogg Vorbis decoder reads,
// seeks and tells through nothing but these virtual operations, so a test or
// fuzz target can hand the decoder a stream of its own.
#include <cstdint>
#include <cstdio>

class FileStream {
public:
    FileStream();
    virtual ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Closes any open file, remembers the path (at most 255 characters) and
    // opens the game path with the C mode string ("rb" for music).
    virtual bool Open(const char* path, const char* mode);
    virtual void Close();
    // Bytes read; 0 when no file is open or at the end of the file.
    virtual size_t Read(void* buffer, size_t size);
    // The position (the 32-bit C position, sign-extended); 0 when closed.
    virtual int64_t Tell();
    // C origins (0 start, 1 current, 2 end), the offset's low 32 bits used.
    // 0 on success, non-zero on failure, -1 when no file is open.
    virtual int Seek(int64_t offset, int origin);
    // The next byte, or -1 at the end of the file or when closed.
    virtual int GetChar();
    // Reads up to a line end ('\n', or '\r' whose next byte is consumed too),
    // stores it as one '\n' and a NUL and returns the length counting the
    // '\n'. At the end of the file the text so far is returned. When `max`
    // bytes pass without a line end the result is 0 and the buffer holds the
    // `max` bytes read, NUL-terminated. The buffer holds max + 1 bytes.
    virtual int ReadLine(char* buffer, int max);
    // The file's size; the position is left where it was.
    virtual int64_t Size();
    // Queries that close the table; nothing calls them.
    virtual bool IsFile() { return true; }
    virtual bool IsMemory() { return false; }
    virtual FILE* Handle() { return file; }

    const char* Name() const { return name; }

protected:
    FILE* file = nullptr;
    char name[256];
};
