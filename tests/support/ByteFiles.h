#pragma once
// Temporary files for the save-block tests: bytes in, bytes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace testsupport {

// A temporary file holding the bytes, read from its start; closed by the caller.
inline FILE* TempFileOf(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// The bytes that `write` (returning true on success) puts into a file.
template <class Write> std::vector<uint8_t> BytesWrittenBy(Write write) {
    FILE* f = std::tmpfile();
    EXPECT_TRUE(write(f));
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

}  // namespace testsupport
