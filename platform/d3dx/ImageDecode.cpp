/*
 * Turns .tga and .bmp files into a single A8R8G8B8 level with the top row first, and picks the
 * decoder for those files and for .dds ones. DecodeImage and ReadImageInfo both ask Guess for the
 * kind, so they agree on it for the same data and name hint. Each decoder first validates a
 * header, then checks that the file can hold the pixels before it allocates the level, and hands
 * the level over only on success. Rows of 24-bit texels from both formats go through Bgr24ToArgb,
 * which uses the widest vector routine the processor supports.
 */
#include "platform/d3dx/ImageDecode.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace d3dximg {

namespace {

// Each argument must be in 0..255, since a larger one would spill into the channel above. Written
// with WriteLe32, the word becomes the bytes blue, green, red, alpha.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132, and 0 stays 0.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }

bool Fail(std::string& error, const char* why) {
    error = why;
    return false;
}

// A .tga or .bmp result: one A8R8G8B8 level of the file's size.
void SetSingleLevel(Image& out, uint32_t w, uint32_t h, uint32_t fileFormat, FileKind kind, ImageLevel&& level) {
    out = Image{};
    out.info.width = w;
    out.info.height = h;
    // The file's own format is kept for information only; the texels are always described by
    // layout.
    out.info.format = fileFormat;
    out.info.fileKind = kind;
    out.layout = FMT_A8R8G8B8;
    out.levels.push_back(std::move(level));
}

// Shared by both header readers. Bounding the sides here, before any allocation, also keeps the
// later size products small.
bool SizeOk(uint32_t w, uint32_t h, std::string& error) {
    if (w == 0 || h == 0) return Fail(error, "zero image size");
    if (w > kMaxSide || h > kMaxSide) return Fail(error, "image too large");
    return true;
}

// --- TGA --------------------------------------------------------------------

struct TgaHeader {
    uint8_t idLength, mapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapEntryBits;
    uint16_t width, height;
    uint8_t bits, descriptor;
};

// Accepts only the image types and bit depths that DecodeTga has a path for, so the decoder does
// not check them again. Bytes 8 to 11 are not read.
bool ReadTgaHeader(const uint8_t* d, size_t size, TgaHeader& h, std::string& error) {
    if (!d || size < 18) return Fail(error, "truncated TGA header");
    h.idLength = d[0];
    h.mapType = d[1];
    h.imageType = d[2];
    h.mapFirst = ReadLe16(d + 3);
    h.mapLength = ReadLe16(d + 5);
    h.mapEntryBits = d[7];
    h.width = ReadLe16(d + 12);
    h.height = ReadLe16(d + 14);
    h.bits = d[16];
    h.descriptor = d[17];
    // The run-length types are the raw types plus 8, so the low three bits give the same kind for
    // both: 2 and 10 are both true-colour, kind 2.
    const uint8_t kind = h.imageType & 7;
    if (h.imageType != 1 && h.imageType != 2 && h.imageType != 3 && h.imageType != 9 &&
        h.imageType != 10 && h.imageType != 11)
        return Fail(error, "unsupported TGA image type");
    if (h.mapType > 1) return Fail(error, "bad TGA colour map type");
    if (kind == 1) {
        if (h.mapType != 1 || h.mapLength == 0) return Fail(error, "colour-mapped TGA without a map");
        if (h.bits != 8 && h.bits != 16) return Fail(error, "unsupported TGA index size");
        if (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 && h.mapEntryBits != 32)
            return Fail(error, "unsupported TGA colour map entry size");
    } else if (kind == 2) {
        if (h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            return Fail(error, "unsupported TGA pixel size");
    } else {
        if (h.bits != 8 && h.bits != 16) return Fail(error, "unsupported TGA grey pixel size");
    }
    // A true-colour or grey file may carry a map as well. Its colours are not used, but its entry
    // size must be known to step over it to the pixels.
    if (h.mapType == 1 && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
        h.mapEntryBits != 32)
        return Fail(error, "unsupported TGA colour map entry size");
    return SizeOk(h.width, h.height, error);
}

// Names the format stored in the file, not that of the decoded level. The low four bits of the
// descriptor give the number of alpha bits, which decides between the two 16-bit formats; 32-bit
// files are reported with alpha regardless.
uint32_t TgaFormat(const TgaHeader& h) {
    const uint8_t kind = h.imageType & 7;
    const unsigned alphaBits = h.descriptor & 15;
    if (kind == 1) return FMT_P8;
    if (kind == 3) return h.bits == 16 ? FMT_A8L8 : FMT_L8;
    switch (h.bits) {
        case 15:
        case 16: return alphaBits ? FMT_A1R5G5B5 : FMT_X1R5G5B5;
        case 24: return FMT_R8G8B8;
        default: return FMT_A8R8G8B8;
    }
}

// A true-colour value of 15/16/24/32 bits as A8R8G8B8.
uint32_t TgaColour(const uint8_t* p, unsigned bits, bool useAlpha) {
    switch (bits) {
        case 15:
        case 16: {
            const uint32_t v = ReadLe16(p);
            // The top bit is alpha only in a 16-bit value whose file declares alpha bits.
            // Otherwise it is ignored and the texel is opaque, so files that leave the bit clear
            // do not turn invisible.
            const uint32_t a = (bits == 16 && useAlpha) ? ((v & 0x8000) ? 255 : 0) : 255;
            return Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
        }
        case 24: return Argb(255, p[2], p[1], p[0]);
        default: return Argb(p[3], p[2], p[1], p[0]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four texels per byte shuffle, where the processor has one (SSSE3): each
// step reads 16 bytes and uses 12, so it stops while 16 remain.
__attribute__((target("ssse3"))) size_t Bgr24ToArgbShuffle(const uint8_t* src, uint8_t* dst, size_t count) {
    // An index of -1 makes the shuffle write a zero byte, which the OR with alpha then turns into
    // 255.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    size_t i = 0;
    // The fourth load starts at byte 36 and reads 16, so it ends at byte 52. Seventeen texels are
    // only 51 bytes, hence the demand for 18 although 16 are converted.
    for (; i + 18 <= count; i += 16) {
        const uint8_t* s = src + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 36));
        __m128i* o = reinterpret_cast<__m128i*>(dst + 4 * i);
        _mm_storeu_si128(o, _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_shuffle_epi8(b, order), alpha));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_shuffle_epi8(c, order), alpha));
        _mm_storeu_si128(o + 3, _mm_or_si128(_mm_shuffle_epi8(d, order), alpha));
    }
    // One load reads 16 bytes, which takes six texels (18 bytes) to cover. At most five texels are
    // left for the caller.
    for (; i + 6 <= count; i += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(_mm_shuffle_epi8(in, order), alpha));
    }
    // The number of texels converted; the caller must finish the rest itself.
    return i;
}

// Eight texels per step with 32-byte registers (AVX2): the 24 bytes are
// spread over the two halves by a word permute, then shuffled in each half.
// Each load reads 32 bytes and uses 24, so it stops while 11 texels remain.
__attribute__((target("avx2"))) size_t Bgr24ToArgbShuffle8(const uint8_t* src, uint8_t* dst, size_t count) {
    // The byte shuffle cannot move bytes between the two 16-byte halves. So words 0 to 2 (texels 0
    // to 3) go to the low half and words 3 to 5 (texels 4 to 7) to the high half first.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                           5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    size_t i = 0;
    // The second load covers bytes 24 to 55, so 56 bytes must be present; 18 texels have 54 and 19
    // have 57. Up to 18 texels are left over.
    for (; i + 19 <= count; i += 16) {
        const uint8_t* s = src + 3 * i;
        const __m256i a = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), spread);
        const __m256i b =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 24)), spread);
        __m256i* o = reinterpret_cast<__m256i*>(dst + 4 * i);
        _mm256_storeu_si256(o, _mm256_or_si256(_mm256_shuffle_epi8(a, order), alpha));
        _mm256_storeu_si256(o + 1, _mm256_or_si256(_mm256_shuffle_epi8(b, order), alpha));
    }
    return i;
}

// Sixteen texels per step with a byte permute across 64-byte registers
// (AVX-512 VBMI): 48 file bytes in, 64 out, the alpha bytes taken from an
// all-opaque word. Loads and stores are masked to the bytes that belong to
// the row, so the whole row, tail included, goes through one loop and never
// reads past its last texel.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void Bgr24ToArgbPermute16(const uint8_t* src,
                                                                                   uint8_t* dst, size_t count) {
    // Every fourth entry is a filler: kColour leaves that byte out of the permute, so it comes
    // from alpha instead.
    alignas(64) static constexpr uint8_t kOrder[64] = {
        0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0, 12, 13, 14, 0, 15, 16,
        17, 0, 18, 19, 20, 0, 21, 22, 23, 0, 24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0,
        33, 34, 35, 0, 36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
    const __m512i order = _mm512_load_si512(kOrder);
    const __m512i alpha = _mm512_set1_epi32(int(0xFF000000u));
    constexpr __mmask64 kColour = 0x7777777777777777ull;  // bytes 0..2 of each word
    constexpr __mmask64 kIn = (1ull << 48) - 1;
    size_t i = 0;
    for (; i + 32 <= count; i += 32, src += 96, dst += 128) {
        const __m512i a = _mm512_maskz_loadu_epi8(kIn, src);
        const __m512i b = _mm512_maskz_loadu_epi8(kIn, src + 48);
        _mm512_storeu_si512(dst, _mm512_mask_permutexvar_epi8(alpha, kColour, order, a));
        _mm512_storeu_si512(dst + 64, _mm512_mask_permutexvar_epi8(alpha, kColour, order, b));
    }
    // Handles one last group of 16 and then the tail. For a tail of 5 texels, in has 15 bits set
    // and out has 20, so neither the source nor the destination is touched past the row.
    for (; i < count; i += 16, src += 48, dst += 64) {
        const size_t n = std::min<size_t>(16, count - i);
        const __mmask64 in = n == 16 ? kIn : (1ull << (3 * n)) - 1;
        // The full group is a separate case because shifting a 64-bit value by 64 is undefined.
        const __mmask64 out = n == 16 ? ~0ull : (1ull << (4 * n)) - 1;
        const __m512i a = _mm512_maskz_loadu_epi8(in, src);
        _mm512_mask_storeu_epi8(dst, out, _mm512_mask_permutexvar_epi8(alpha, kColour, order, a));
    }
}
#endif

// `count` texels of three bytes (blue, green, red) from src as opaque
// A8R8G8B8 words at dst, dst + step, ...
void Bgr24ToArgb(const uint8_t* src, uint8_t* dst, size_t count, ptrdiff_t step) {
    // The fast paths need texels that lie next to each other in rising order. Right-to-left rows
    // come with a step of -4 and use the plain loop at the end.
    if (step == 4) {
        size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        // The processor is queried once and the answer kept in statics, since this function runs
        // for each row or packet piece.
        static const bool permute = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                    __builtin_cpu_supports("avx512vbmi");
        static const bool shuffle = __builtin_cpu_supports("ssse3");
        static const bool wide = __builtin_cpu_supports("avx2");
        if (permute) return Bgr24ToArgbPermute16(src, dst, count);
        if (wide) {
            // Each routine leaves a tail for the next narrower one, so the pointers must move on
            // with it. A row of 50 texels gives 32 to this routine, 16 to the 16-byte one and the
            // last 2 to the single-texel loop.
            const size_t done = Bgr24ToArgbShuffle8(src, dst, count);
            src += 3 * done;
            dst += 4 * done;
            count -= done;
        }
        if (shuffle) {
            // Here i keeps the number already done, because the loops below still compare it with
            // count.
            i = Bgr24ToArgbShuffle(src, dst, count);
            src += 3 * i;
            dst += 4 * i;
        }
#endif
        // Four texels from three words: the colour bytes already lie in
        // A8R8G8B8's byte order, shifted by a quarter word each.
        for (; i + 4 <= count; i += 4, src += 12, dst += 16) {
            uint32_t w[3], o[4];
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(w, src, 12);
            } else {
                for (int k = 0; k < 3; ++k) w[k] = ReadLe32(src + 4 * k);
            }
            o[0] = w[0] | 0xFF000000u;
            // The first word ends with the blue byte of texel 1, and the second begins with its
            // green and red. The OR overwrites the top byte, where the blue of texel 2 has landed,
            // with full alpha.
            o[1] = (w[0] >> 24) | (w[1] << 8) | 0xFF000000u;
            o[2] = (w[1] >> 16) | (w[2] << 16) | 0xFF000000u;
            o[3] = (w[2] >> 8) | 0xFF000000u;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(dst, o, 16);
            } else {
                for (int k = 0; k < 4; ++k) WriteLe32(dst + 4 * k, o[k]);
            }
        }
        for (; i < count; ++i, src += 3, dst += 4) WriteLe32(dst, Argb(255, src[2], src[1], src[0]));
        return;
    }
    for (size_t i = 0; i < count; ++i, src += 3, dst += step) WriteLe32(dst, Argb(255, src[2], src[1], src[0]));
}

// `count` texels of four bytes (blue, green, red, alpha), likewise.
void Bgra32ToArgb(const uint8_t* src, uint8_t* dst, size_t count, ptrdiff_t step) {
    // File bytes and level bytes have the same order, so neighbouring texels are copied as they
    // are.
    if (step == 4) {
        std::memcpy(dst, src, count * 4);
        return;
    }
    for (size_t i = 0; i < count; ++i, src += 4, dst += step) WriteLe32(dst, Argb(src[3], src[2], src[1], src[0]));
}

// The next `bytes` of a level that is filled a row at a time, in order.
// Growing the vector by one row clears only that row, while it sits in the
// nearest cache, just before the row is written: the texels cross to memory
// once, where clearing the whole level first would send every byte twice.
// The capacity is reserved up front, so no row moves the ones before it.
uint8_t* NextRow(std::vector<uint8_t>& level, size_t bytes) {
    const size_t at = level.size();
    // Both callers reserve the whole level beforehand and ask for rows from the top down. The
    // pointer returned covers just this row.
    level.resize(at + bytes);
    return level.data() + at;
}

}  // namespace

uint32_t ImageLevel::Pixel(uint32_t x, uint32_t y) const {
    const size_t i = (size_t(y) * width + x) * 4;
    // x is checked on its own because an x past the width would otherwise read a texel of the next
    // row. Coordinates outside the level give 0, transparent black.
    if (x >= width || y >= height || i + 4 > bytes.size()) return 0;
    return ReadLe32(&bytes[i]);
}

// Reads the header and colour map, checks the data size, then decodes raw rows or run-length
// packets through the same decodeRun. Texels go into a local level, so out is untouched when a
// later row or packet turns out to be damaged.
bool DecodeTga(const uint8_t* d, size_t size, Image& out, std::string& error) {
    TgaHeader h{};
    if (!ReadTgaHeader(d, size, h, error)) return false;
    const uint8_t kind = h.imageType & 7;
    // Only the types 9, 10 and 11 pass the header check above 8, and they are the run-length
    // forms.
    const bool rle = h.imageType >= 9;
    const unsigned alphaBits = h.descriptor & 15;
    size_t pos = 18 + size_t(h.idLength);

    // Colour map.
    std::vector<uint32_t> palette;
    if (h.mapType == 1) {
        const size_t entryBytes = (h.mapEntryBits + 7) / 8;
        const size_t mapBytes = entryBytes * h.mapLength;
        if (pos + mapBytes > size) return Fail(error, "truncated TGA colour map");
        if (kind == 1) {
            // The map may start at an index above zero. Entries below mapFirst are filled with
            // opaque black, so an index there is accepted, while one past the last entry is
            // refused.
            palette.resize(size_t(h.mapFirst) + h.mapLength, Argb(255, 0, 0, 0));
            const bool mapAlpha = h.mapEntryBits == 32 || (h.mapEntryBits == 16 && alphaBits);
            for (size_t i = 0; i < h.mapLength; ++i)
                palette[h.mapFirst + i] = TgaColour(d + pos + i * entryBytes, h.mapEntryBits, mapAlpha);
        }
        // Done for true-colour and grey files too, whose pixels also follow the map.
        pos += mapBytes;
    }

    const uint32_t w = h.width, hgt = h.height;
    const uint64_t pixels = uint64_t(w) * hgt;
    const unsigned pixBytes = (h.bits + 7) / 8;
    // A long id field can put pos past the end of the file. Using 0 then avoids an unsigned wrap,
    // and the checks below refuse the file.
    const size_t avail = pos <= size ? size - pos : 0;
    // Refuse before allocating when the data cannot possibly fill the image:
    // a raw image needs every byte, and an RLE packet of 1 + pixBytes bytes
    // yields at most 128 texels.
    if (!rle) {
        if (pixels * pixBytes > avail) return Fail(error, "truncated TGA pixel data");
    } else {
        // With 24-bit texels a packet takes at least 4 bytes, so 1000 bytes can hold 250 packets,
        // or 32000 texels at most. This is an upper bound only; the packet loop still checks each
        // read.
        if (pixels > uint64_t(avail / (1 + pixBytes)) * 128) return Fail(error, "truncated TGA RLE data");
    }

    // Texels go straight to their place: rows top-down, columns left to right.
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    ImageLevel level;
    level.width = w;
    level.height = hgt;
    // Packets may fill the level from the bottom row up, so it must have its full size at once.
    // Raw rows are appended from the top, so reserving is enough.
    if (rle)
        level.bytes.resize(size_t(pixels) * 4);
    else
        level.bytes.reserve(size_t(pixels) * 4);
    // Used by rowStart for run-length files only, where the vector already has its final size and
    // does not move.
    uint8_t* const base = level.bytes.data();
    const size_t total = static_cast<size_t>(pixels);
    const bool useAlpha = alphaBits != 0 || h.bits == 32;
    // `count` file texels from `p` to dst, dst + step, ...; false for a
    // colour index outside the map.
    auto decodeRun = [&](const uint8_t* p, size_t count, uint8_t* dst, ptrdiff_t step) -> bool {
        // Colour indices are checked per texel, as the map may be shorter than the index range.
        // The other kinds cannot fail.
        if (kind == 1) {
            for (size_t i = 0; i < count; ++i, p += pixBytes, dst += step) {
                const uint32_t index = pixBytes == 1 ? p[0] : ReadLe16(p);
                if (index >= palette.size()) return false;
                WriteLe32(dst, palette[index]);
            }
        } else if (kind == 3) {
            // The first byte is the grey level for all three colours; the second, when present, is
            // alpha.
            for (size_t i = 0; i < count; ++i, p += pixBytes, dst += step)
                WriteLe32(dst, Argb(pixBytes == 2 ? p[1] : 255, p[0], p[0], p[0]));
        } else if (h.bits == 32) {
            Bgra32ToArgb(p, dst, count, step);
        } else if (h.bits == 24) {
            Bgr24ToArgb(p, dst, count, step);
        } else {
            for (size_t i = 0; i < count; ++i, p += 2, dst += step) WriteLe32(dst, TgaColour(p, h.bits, useAlpha));
        }
        return true;
    };
    auto rowStart = [&](uint32_t fileRow) {
        const uint32_t y = topDown ? fileRow : hgt - 1 - fileRow;
        // For a right-to-left image a row starts at its last column. With w = 4, three rows stored
        // bottom first and file row 0, y is 2 and the offset is (2 * 4 + 3) * 4 = 44; a step of -4
        // then leads to 40.
        return base + (size_t(y) * w + (rightToLeft ? w - 1 : 0)) * 4;
    };
    const ptrdiff_t step = rightToLeft ? -4 : 4;
    if (!rle) {
        // Rows in the level's order (top first), each from its place in the file.
        for (uint32_t y = 0; y < hgt; ++y) {
            const uint32_t fy = topDown ? y : hgt - 1 - y;
            uint8_t* row = NextRow(level.bytes, size_t(w) * 4);
            // Takes the file row that belongs at y, so a bottom-up file is read from its last row
            // backwards while the level still grows in order.
            if (!decodeRun(d + pos + size_t(fy) * w * pixBytes, w, rightToLeft ? row + size_t(w - 1) * 4 : row,
                           step))
                return Fail(error, "TGA colour index outside the map");
        }
    } else {
        // Packets may cross rows: texels are placed one row piece at a time.
        uint32_t fy = 0, fx = 0;
        size_t n = 0;
        while (n < total) {
            if (pos >= size) return Fail(error, "truncated TGA RLE data");
            const uint8_t head = d[pos++];
            size_t count = size_t(head & 0x7F) + 1;
            // A packet may cross the end of a row but not the end of the image; without this check
            // the pieces below would be written past the level.
            if (n + count > total) return Fail(error, "TGA RLE packet runs past the image");
            const bool run = (head & 0x80) != 0;
            // A run stores one texel however long it is, while a literal packet stores count of
            // them.
            if (pos + (run ? 1 : count) * pixBytes > size) return Fail(error, "truncated TGA RLE data");
            uint8_t value[4] = {0, 0, 0, 0};
            // The repeated texel is decoded once. A count of 1 with a step of 4 writes exactly the
            // four bytes of value.
            if (run && !decodeRun(d + pos, 1, value, 4)) return Fail(error, "TGA colour index outside the map");
            // Must come before the loop below, which counts count down to zero.
            n += count;
            while (count > 0) {
                // Cuts the packet at the row's end, because the next file row may lie above this
                // one in the level. With w = 10, fx = 7 and a packet of 5, the pieces are 3 and 2.
                const size_t piece = std::min<size_t>(count, w - fx);
                uint8_t* dst = rowStart(fy) + ptrdiff_t(fx) * step;
                if (run) {
                    for (size_t i = 0; i < piece; ++i, dst += step) std::memcpy(dst, value, 4);
                } else {
                    if (!decodeRun(d + pos, piece, dst, step)) return Fail(error, "TGA colour index outside the map");
                    pos += piece * pixBytes;
                }
                count -= piece;
                fx += uint32_t(piece);
                if (fx == w) {
                    fx = 0;
                    ++fy;
                }
            }
            // The run's texel is shared by all its pieces, so pos moves past it only once, after
            // the last; a literal packet moves pos with each piece.
            if (run) pos += pixBytes;
        }
    }

    SetSingleLevel(out, w, hgt, TgaFormat(h), FileKind::Tga, std::move(level));
    return true;
}

// --- BMP --------------------------------------------------------------------

namespace {

struct BmpHeader {
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;
    // A negative height means that the rows are stored top first; the image's height is then its
    // absolute value.
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // R, G, B, A
    bool hasAlphaMask = false;
    // Start of the colour table, counted from the start of the file. It follows the header, and
    // also the separate bit masks when there are any.
    size_t paletteOffset = 0;
    uint32_t paletteEntryBytes = 4;
};

// Accepts the 12-byte header and those of 40 to 124 bytes, and brings both to the same fields.
// Afterwards colorsUsed is a usable entry count for palette files, and the colour masks are set
// for 16 and 32 bits.
bool ReadBmpHeader(const uint8_t* d, size_t size, BmpHeader& h, std::string& error) {
    if (!d || size < 26) return Fail(error, "truncated BMP header");
    if (d[0] != 'B' || d[1] != 'M') return Fail(error, "not a BMP file");
    h.dataOffset = ReadLe32(d + 10);
    h.headerSize = ReadLe32(d + 14);
    if (h.headerSize == 12) {
        h.width = ReadLe16(d + 18);
        h.height = int16_t(ReadLe16(d + 20));
        h.bits = ReadLe16(d + 24);
        // The short header comes with three-byte palette entries and has no compression or colour
        // count, so those fields keep their zero defaults.
        h.paletteEntryBytes = 3;
    } else if (h.headerSize >= 40 && h.headerSize <= 124) {
        if (size < 14 + size_t(h.headerSize)) return Fail(error, "truncated BMP header");
        h.width = int32_t(ReadLe32(d + 18));
        h.height = int32_t(ReadLe32(d + 22));
        h.bits = ReadLe16(d + 28);
        h.compression = ReadLe32(d + 30);
        h.colorsUsed = ReadLe32(d + 46);
    } else {
        return Fail(error, "unsupported BMP header size");
    }
    h.paletteOffset = 14 + size_t(h.headerSize);
    // The lowest 32-bit value is refused because it has no positive counterpart in 32 bits.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return Fail(error, "bad BMP size");
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return Fail(error, "unsupported BMP bit depth");
    if (h.compression == 3) {
        if (h.bits != 16 && h.bits != 32) return Fail(error, "BMP bit fields need 16 or 32 bits");
        // The masks follow a 40-byte header, or are part of a longer one.
        if (size < 14 + 40 + 12) return Fail(error, "truncated BMP bit fields");
        for (int i = 0; i < 3; ++i) h.masks[i] = ReadLe32(d + 54 + i * 4);
        // The alpha mask exists only in headers of at least 56 bytes. After a 40-byte header the
        // same offset already belongs to other data, so it must not be read as a mask.
        if (h.headerSize >= 56 && size >= 14 + 56) {
            h.masks[3] = ReadLe32(d + 66);
            h.hasAlphaMask = h.masks[3] != 0;
        }
        if (h.headerSize == 40) h.paletteOffset += 12;
    } else if (h.compression != 0) {
        return Fail(error, "compressed BMP files are not supported");
    } else if (h.bits == 16) {
        // Without bit fields, 16-bit pixels have five bits per colour. The alpha mask stays empty,
        // so these files decode as opaque.
        h.masks[0] = 0x7C00;
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
    } else if (h.bits == 32) {
        h.masks[0] = 0x00FF0000;
        h.masks[1] = 0x0000FF00;
        h.masks[2] = 0x000000FF;
    }
    if (h.bits <= 8) {
        const uint32_t maxColours = 1u << h.bits;
        // Zero stands for a full palette, and a larger count is cut to what the bit depth can
        // address: 16 entries for 4 bits.
        if (h.colorsUsed == 0 || h.colorsUsed > maxColours) h.colorsUsed = maxColours;
    }
    const uint32_t height = h.height < 0 ? uint32_t(-int64_t(h.height)) : uint32_t(h.height);
    return SizeOk(uint32_t(h.width), height, error);
}

// Reports the file's format. The green mask alone tells the 5-6-5 layout from the 5-5-5 ones, and
// 1, 4 and 8 bits are all reported as P8.
uint32_t BmpFormat(const BmpHeader& h) {
    switch (h.bits) {
        case 16:
            if (h.masks[1] == 0x07E0) return FMT_R5G6B5;
            return h.hasAlphaMask ? FMT_A1R5G5B5 : FMT_X1R5G5B5;
        case 24: return FMT_R8G8B8;
        case 32: return h.hasAlphaMask ? FMT_A8R8G8B8 : FMT_X8R8G8B8;
        default: return FMT_P8;
    }
}

// Value of `v` under `mask`, scaled to 0..255 (255 for an empty mask).
uint32_t MaskChannel(uint32_t v, uint32_t mask) {
    // Must come first, since the search for the lowest set bit would not end on an empty mask.
    if (mask == 0) return 255;
    unsigned shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t m = mask >> shift;
    const uint32_t x = (v & mask) >> shift;
    // Rounds to the nearest value: under mask 0x7C00 a stored 16 becomes (16 * 255 + 15) / 31 =
    // 132.
    return uint32_t((uint64_t(x) * 255 + m / 2) / m);
}

}  // namespace

bool DecodeBmp(const uint8_t* d, size_t size, Image& out, std::string& error) {
    BmpHeader h;
    if (!ReadBmpHeader(d, size, h, error)) return false;
    const uint32_t w = uint32_t(h.width);
    const bool topDown = h.height < 0;
    const uint32_t hgt = topDown ? uint32_t(-int64_t(h.height)) : uint32_t(h.height);
    // File rows are padded to a multiple of four bytes. Five 24-bit pixels are 120 bits, so (120 +
    // 31) / 32 = 4 words, or 16 bytes for 15 used.
    const uint64_t stride = ((uint64_t(w) * h.bits + 31) / 32) * 4;
    // The offset is compared first so that the subtraction cannot wrap.
    if (h.dataOffset > size || stride * hgt > size - h.dataOffset) return Fail(error, "truncated BMP pixel data");

    std::vector<uint32_t> palette;
    if (h.bits <= 8) {
        const size_t palBytes = size_t(h.colorsUsed) * h.paletteEntryBytes;
        if (h.paletteOffset + palBytes > size) return Fail(error, "truncated BMP palette");
        palette.resize(h.colorsUsed);
        for (size_t i = 0; i < h.colorsUsed; ++i) {
            const uint8_t* p = d + h.paletteOffset + i * h.paletteEntryBytes;
            // Palette colours are opaque; the fourth byte of a long entry is not used as alpha.
            palette[i] = Argb(255, p[2], p[1], p[0]);
        }
    }

    ImageLevel level;
    level.width = w;
    level.height = hgt;
    level.bytes.reserve(size_t(w) * hgt * 4);
    for (uint32_t y = 0; y < hgt; ++y) {
        // Finds the file row that belongs at y, so the level is filled from the top in either
        // storage order.
        const uint8_t* row = d + h.dataOffset + stride * (topDown ? y : hgt - 1 - y);
        uint8_t* dst = NextRow(level.bytes, size_t(w) * 4);
        // One loop per pixel size, chosen once per row.
        switch (h.bits) {
            case 1:
            case 4:
            case 8:
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t bitPos = x * h.bits;
                    const uint32_t byte = row[bitPos / 8];
                    // The leftmost pixel sits in the highest bits of its byte. With 4 bits and x =
                    // 3, bitPos is 12, so the index is in byte 1 with a shift of 8 - 4 - 4 = 0,
                    // the low half.
                    const uint32_t index = (byte >> (8 - h.bits - bitPos % 8)) & ((1u << h.bits) - 1);
                    // The palette may have fewer entries than the bit depth can address, so each
                    // index has to be checked.
                    if (index >= palette.size()) return Fail(error, "BMP colour index outside the palette");
                    WriteLe32(dst + x * 4, palette[index]);
                }
                break;
            case 32:
                // The usual masks are A8R8G8B8's (or X8R8G8B8's) own layout.
                if (h.masks[0] == 0x00FF0000 && h.masks[1] == 0x0000FF00 && h.masks[2] == 0x000000FF &&
                    (!h.hasAlphaMask || h.masks[3] == 0xFF000000)) {
                    if (h.hasAlphaMask) std::memcpy(dst, row, size_t(w) * 4);
                    else
                        for (uint32_t x = 0; x < w; ++x) WriteLe32(dst + x * 4, ReadLe32(row + x * 4) | 0xFF000000u);
                    break;
                }
                [[fallthrough]];
            case 16:
                for (uint32_t x = 0; x < w; ++x) {
                    // Serves 16-bit pixels and those 32-bit ones whose masks differ from the usual
                    // layout.
                    const uint32_t v = h.bits == 16 ? ReadLe16(row + x * 2) : ReadLe32(row + x * 4);
                    const uint32_t a = h.hasAlphaMask ? MaskChannel(v, h.masks[3]) : 255;
                    WriteLe32(dst + x * 4, Argb(a, MaskChannel(v, h.masks[0]), MaskChannel(v, h.masks[1]),
                                                MaskChannel(v, h.masks[2])));
                }
                break;
            default:
                // Only 24-bit pixels get here, since the header check lets no other depth through.
                Bgr24ToArgb(row, dst, w, 4);
        }
    }
    SetSingleLevel(out, w, hgt, BmpFormat(h), FileKind::Bmp, std::move(level));
    return true;
}

// --- choice of decoder ---------------------------------------------------------

namespace {
enum class Kind { Tga, Bmp, Dds };
// The content decides before the name, so a misnamed file still reaches the right decoder. Neither
// signature can hide a valid TGA, because its second byte would be a colour map type above 1,
// which ReadTgaHeader refuses. TGA has no signature tested here and is the fallback, with or
// without a name.
Kind Guess(const uint8_t* d, size_t size, const char* nameHint) {
    if (d && size >= 4 && std::memcmp(d, "DDS ", 4) == 0) return Kind::Dds;
    if (d && size >= 2 && d[0] == 'B' && d[1] == 'M') return Kind::Bmp;
    if (nameHint) {
        const size_t n = std::strlen(nameHint);
        auto ends = [&](const char* ext) {
            if (n < 4) return false;
            for (int i = 0; i < 4; ++i)
                if (std::tolower(uint8_t(nameHint[n - 4 + i])) != ext[i]) return false;
            return true;
        };
        // Data without the signature but with this ending goes to the .dds reader, so the error
        // speaks of a DDS file and not of a bad TGA header.
        if (ends(".dds")) return Kind::Dds;
        if (ends(".bmp")) return Kind::Bmp;
    }
    return Kind::Tga;
}
}  // namespace

bool DecodeImage(const uint8_t* d, size_t size, Image& out, std::string& error, const char* nameHint) {
    switch (Guess(d, size, nameHint)) {
        case Kind::Dds: return DecodeDds(d, size, out, error);
        case Kind::Bmp: return DecodeBmp(d, size, out, error);
        default: return DecodeTga(d, size, out, error);
    }
}

// Runs only the header checks, without looking at palette or pixel data. A file accepted here can
// therefore still fail in DecodeImage.
bool ReadImageInfo(const uint8_t* d, size_t size, ImageInfo& out, std::string& error, const char* nameHint) {
    switch (Guess(d, size, nameHint)) {
        case Kind::Dds: return ReadDdsInfo(d, size, out, error);
        case Kind::Bmp: {
            BmpHeader h;
            if (!ReadBmpHeader(d, size, h, error)) return false;
            // Assigned only after the header has passed, so out keeps its old contents on failure.
            // Fields not set below keep the defaults of ImageInfo.
            out = ImageInfo{};
            out.width = uint32_t(h.width);
            out.height = h.height < 0 ? uint32_t(-int64_t(h.height)) : uint32_t(h.height);
            out.format = BmpFormat(h);
            out.fileKind = FileKind::Bmp;
            return true;
        }
        default: {
            TgaHeader h{};
            if (!ReadTgaHeader(d, size, h, error)) return false;
            out = ImageInfo{};
            out.width = h.width;
            out.height = h.height;
            out.format = TgaFormat(h);
            out.fileKind = FileKind::Tga;
            return true;
        }
    }
}

}  // namespace d3dximg
