#pragma once
// Turns an Ogg Vorbis stream into 16-bit PCM through libogg and libvorbis.
// It reads, seeks and tells only through the FileStream interface, in pieces
// of at most 4096 bytes, and never reads past the stream's end.
#include <cstdint>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

class FileStream;

class OggStreamDecoder {
public:
    explicit OggStreamDecoder(FileStream* stream);
    virtual ~OggStreamDecoder();
    OggStreamDecoder(const OggStreamDecoder&) = delete;
    OggStreamDecoder& operator=(const OggStreamDecoder&) = delete;

    virtual bool AtEnd() { return endOfStream != 0; }
    virtual void OnStop() {}
    // Back to the first audio page: the headers are read again.
    virtual bool Rewind();
    // Positions the stream at dataStart + offset; meaningful right after Init.
    virtual bool Seek(int64_t offset);
    // Whole frames of interleaved 16-bit little-endian PCM; bytes written.
    virtual int Read(void* output, int bytes);
    virtual int Rate() const { return initialised ? static_cast<int>(info.rate) : 0; }
    int Channels() const { return initialised ? info.channels : 0; }

    bool Init();
    void Clear();
    bool Initialised() const { return initialised != 0; }
    // Why the last Init failed ("" after a success).
    const char* Failure() const { return failure; }

    // The sample conversion: trunc(x * 32767) clamped to +-32767; NaN gives 0.
    static int16_t ToPcm16(float x);

private:
    bool ReadMore();      // one piece of the file into the sync buffer; false at its end
    void DecodeMore();
    bool Fail(const char* why);
    void ReleaseState();

    FileStream* stream;
    uint8_t initialised = 0;
    int32_t dataStart = 0;
    uint8_t endOfStream = 0;
    const char* failure = "";

    ogg_sync_state sync{};
    ogg_stream_state oggStream{};
    ogg_page page{};
    ogg_packet packet{};
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    // Which parts of the state are set up, so a failure releases exactly those.
    bool haveSync = false, haveStream = false, haveInfo = false, haveDsp = false, haveBlock = false;
};
