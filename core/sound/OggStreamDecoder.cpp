/*
 * Decodes an Ogg Vorbis file into interleaved 16-bit PCM, low byte first. Init, run by the
 * constructor, reads the three headers and builds the libvorbis state; Read then drains decoded
 * samples and calls DecodeMore for another packet, which pulls in 4096-byte pieces of the file as
 * needed. Rewind rebuilds it all from the first byte. The stream is borrowed and must outlive the
 * decoder.
 */
#include "core/sound/OggStreamDecoder.h"

#include <cmath>
#include <cstring>

#include "core/files/FileStream.h"

namespace {
constexpr int kPiece = 4096;
}

OggStreamDecoder::OggStreamDecoder(FileStream* s) : stream(s) { Init(); }

OggStreamDecoder::~OggStreamDecoder() { Clear(); ReleaseState(); }

// 0.5 gives 16383.5, cut to 16383; -2 is clamped to -32767, so -32768 never occurs.
int16_t OggStreamDecoder::ToPcm16(float x) {
    // Clamp first so NaN and huge values never reach the conversion.
    if (!(x == x)) return 0;
    float v = x * 32767.0f;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32767.0f) v = -32767.0f;
    return static_cast<int16_t>(std::trunc(v));
}

// Clears in the reverse of Init's order, as the libvorbis block and dsp state still refer to the
// info. The flags let this run on a half-built state, or twice.
void OggStreamDecoder::ReleaseState() {
    if (haveBlock) vorbis_block_clear(&block);
    if (haveDsp) vorbis_dsp_clear(&dsp);
    if (haveStream) ogg_stream_clear(&oggStream);
    if (haveInfo) { vorbis_comment_clear(&comment); vorbis_info_clear(&info); }
    if (haveSync) ogg_sync_clear(&sync);
    haveBlock = haveDsp = haveStream = haveInfo = haveSync = false;
}

bool OggStreamDecoder::Fail(const char* why) {
    ReleaseState();
    failure = why;
    initialised = 0;
    endOfStream = 1;
    return false;
}

bool OggStreamDecoder::ReadMore() {
    char* dst = ogg_sync_buffer(&sync, kPiece);
    if (!dst) return false;
    size_t got = stream ? stream->Read(dst, kPiece) : 0;
    ogg_sync_wrote(&sync, static_cast<long>(got));
    return got > 0;
}

bool OggStreamDecoder::Init() {
    if (initialised) return true;
    ReleaseState();
    failure = "";
    if (!stream || stream->Seek(0, 0) != 0) return Fail("cannot be read");
    ogg_sync_init(&sync);
    haveSync = true;
    ReadMore();
    // The first page must begin at byte 0 and fit in the first 4096-byte piece; skipped bytes (-1)
    // or an incomplete page (0) are refused.
    if (ogg_sync_pageout(&sync, &page) != 1) return Fail("not an Ogg stream");
    ogg_stream_init(&oggStream, ogg_page_serialno(&page));
    haveStream = true;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    haveInfo = true;
    if (ogg_stream_pagein(&oggStream, &page) < 0) return Fail("bad first page");
    if (ogg_stream_packetout(&oggStream, &packet) != 1) return Fail("no header packet");
    if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0) return Fail("not Vorbis audio");
    int found = 0;
    while (found < 2) {
        int r = ogg_sync_pageout(&sync, &page);
        if (r == 1) {
            ogg_stream_pagein(&oggStream, &page);  // a page of another stream is refused here
            while (found < 2) {
                int p = ogg_stream_packetout(&oggStream, &packet);
                if (p == 0) break;
                if (p < 0) return Fail("corrupt header");
                // The comment and setup headers must be read: without them no
                // decoding state can be made.
                if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0) return Fail("corrupt header");
                ++found;
            }
            continue;
        }
        // Negative means bytes were skipped in search of a page, so it just tries again; 0 needs
        // more of the file.
        if (r < 0) continue;
        if (!ReadMore()) return Fail("ends inside its headers");
    }
    ReadMore();
    // Read divides by 2 * channels, so zero must not get through.
    if (info.channels < 1) return Fail("no channels");
    if (vorbis_synthesis_init(&dsp, &info) != 0) return Fail("cannot start decoding");
    haveDsp = true;
    if (vorbis_block_init(&dsp, &block) != 0) return Fail("cannot start decoding");
    haveBlock = true;
    // This is where file reading goes on, beyond any audio already held in sync, so the Seek(0)
    // after Init in Rewind moves nothing.
    dataStart = static_cast<int32_t>(stream->Tell());
    initialised = 1;
    endOfStream = 0;
    return true;
}

void OggStreamDecoder::Clear() {
    if (!initialised) return;
    endOfStream = 0;
    initialised = 0;
    ReleaseState();
    Seek(0);
}

bool OggStreamDecoder::Rewind() {
    // Clear must come first: Init returns at once while `initialised` is set.
    Clear();
    Init();
    Seek(0);
    return true;
}

bool OggStreamDecoder::Seek(int64_t offset) {
    if (stream) stream->Seek(static_cast<int64_t>(dataStart) + offset, 0);
    endOfStream = 0;
    return false;
}

void OggStreamDecoder::DecodeMore() {
    if (endOfStream || !initialised) return;
    while (ogg_stream_packetout(&oggStream, &packet) < 1) {
        int r = ogg_sync_pageout(&sync, &page);
        if (r < 0) continue;
        if (r == 1) {
            ogg_stream_pagein(&oggStream, &page);
            continue;
        }
        // Read calls this only when no decoded samples are left, so ending here drops none.
        if (!ReadMore()) endOfStream = 1;
        if (endOfStream) return;
    }
    if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
}

int OggStreamDecoder::Read(void* output, int bytes) {
    if (!initialised || !output || bytes <= 0) return 0;
    const int channels = info.channels;
    // Whole frames only: 7 stereo bytes give one frame and a result of 4. A caller that takes a
    // short count for the end must ask for whole frames.
    const int frames = bytes / (2 * channels);
    if (endOfStream) return 0;
    auto* out = static_cast<uint8_t*>(output);
    int remaining = frames;
    while (remaining > 0) {
        float** pcm = nullptr;
        int ready = vorbis_synthesis_pcmout(&dsp, &pcm);
        if (ready > 0) {
            int k = ready < remaining ? ready : remaining;
            for (int f = 0; f < k; ++f)
                for (int c = 0; c < channels; ++c) {
                    auto v = static_cast<uint16_t>(ToPcm16(pcm[c][f]));
                    *out++ = static_cast<uint8_t>(v & 0xff);
                    *out++ = static_cast<uint8_t>(v >> 8);
                }
            vorbis_synthesis_read(&dsp, k);
            remaining -= k;
        } else {
            DecodeMore();
        }
        if (endOfStream) break;
    }
    return (frames - remaining) * channels * 2;
}
