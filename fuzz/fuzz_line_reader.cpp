// The line reader with label expansion: the input gives the line limit, a
// text-key file and a script; every line must stay inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/base/Base.h"
#include "core/base/TextKeys.h"
#include "fuzz/FuzzBaseSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    if (size < 3) return 0;
    int limit = (data[0] | (data[1] << 8)) % 1100;  // the readers use 255 and 512
    size_t split = (size - 3) * data[2] / 255;
    const uint8_t* rest = data + 3;
    size_t restSize = size - 3;

    TextKeys::Clear();
    {
        fuzzbase::MemFile keys(rest, split);
        TextKeys::LoadFrom(keys.f);
    }
    fuzzbase::MemFile script(rest + split, restSize - split);
    if (!script.f) return 0;
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(limit) + 1]);
    for (int guard = 0; guard < 100000 && !std::feof(script.f); ++guard) {
        int n = ReadLine(script.f, buffer.get(), limit);
        if (n < 0 || n > limit || static_cast<size_t>(n) != std::strlen(buffer.get())) std::abort();
        FirstWordIs(buffer.get(), "mesh");
        RestOfLine(buffer.get());
        NthWord(buffer.get(), 2);
    }
    TextKeys::Clear();
    fuzzbase::RemoveLogs();
    return 0;
}
