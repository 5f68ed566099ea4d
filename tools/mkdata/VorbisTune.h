#pragma once
// Our own music, encoded with libvorbisenc: a generated tune (a few sine
// voices stepping through a short melody) fading in and out over a few
// milliseconds, at a fixed quality and Ogg serial so that the bytes are the
// same on every run. The sample data and the test fixtures both come from it.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

namespace mkdata {

struct TuneDesc {
    int channels = 2;
    long rate = 44100;
    double seconds = 3.0;
    int serial = 0x6d757369;  // fixed, so the file is deterministic
    float quality = 0.4f;
};

// The tune's samples, frame by frame (channels interleaved), in -1..1.
inline std::vector<float> TuneSamples(const TuneDesc& t) {
    const long frames = static_cast<long>(t.seconds * t.rate);
    const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18};
    const long fade = t.rate / 200;  // 5 ms
    std::vector<float> s(static_cast<size_t>(frames) * t.channels);
    for (long i = 0; i < frames; ++i) {
        double time = double(i) / t.rate;
        int step = static_cast<int>(time * 4.0) % 6;
        double env = 1.0;
        if (i < fade) env = double(i) / fade;
        if (frames - 1 - i < fade) env = double(frames - 1 - i) / fade;
        for (int c = 0; c < t.channels; ++c) {
            double f = notes[(step + c) % 6];
            double v = 0.45 * std::sin(2 * M_PI * f * time) + 0.2 * std::sin(2 * M_PI * f * 1.5 * time + c);
            s[static_cast<size_t>(i) * t.channels + c] = static_cast<float>(v * env);
        }
    }
    return s;
}

// The whole Ogg Vorbis file; empty when the encoder refuses the settings.
inline std::string EncodeTune(const TuneDesc& t) {
    std::string out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, t.channels, t.rate, t.quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "courtyard");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, t.serial);
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_page og;
    auto put = [&out](const ogg_page& p) {
        out.append(reinterpret_cast<const char*>(p.header), static_cast<size_t>(p.header_len));
        out.append(reinterpret_cast<const char*>(p.body), static_cast<size_t>(p.body_len));
    };
    while (ogg_stream_flush(&os, &og)) put(og);
    const std::vector<float> s = TuneSamples(t);
    const long frames = static_cast<long>(s.size() / t.channels);
    const long chunk = 1024;
    for (long at = 0;; at += chunk) {
        long n = frames - at < chunk ? frames - at : chunk;
        if (n < 0) n = 0;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < t.channels; ++c) buf[c][i] = s[static_cast<size_t>(at + i) * t.channels + c];
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));  // 0 marks the end
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) put(og);
            }
        }
        if (n <= 0) break;
    }
    while (ogg_stream_flush(&os, &og)) put(og);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace mkdata
