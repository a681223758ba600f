/*
 * Everything happens in one pass over the file: the stream table is filled from the headers,
 * decoders are opened, then each packet is counted and, where its stream has a decoder, decoded at
 * once. Sound packets feed the peak of their stream, while packets of the first video stream feed
 * a lambda that counts decoded pictures until the wanted one is converted. Failure to open the
 * file or find its streams ends the probe early with an error text; a missing decoder or picture
 * only leaves its fields at their defaults.
 */
#pragma once
// Reads back what a video file holds, through libavformat, for the recording tests: its
// streams, and one decoded picture as RGBA rows from the top.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace fw::test {

struct Mp4Stream {
  std::string codec;  // "h264", "aac"
  int width = 0;
  int height = 0;
  double fps = 0.0;  // average frame rate
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;  // packets read
  double seconds = 0.0;
  float peak = 0.0f;  // sound: the loudest decoded sample
};

struct Mp4Info {
  std::string error;  // empty: read
  std::string format;
  double seconds = 0.0;  // the container's duration
  std::vector<Mp4Stream> streams;
  std::vector<uint8_t> picture;  // the asked-for video frame, RGBA, width * height * 4
};

// Opens `path`, counts every stream's packets, and decodes video frame `pictureIndex`
// (negative: none).
inline Mp4Info ProbeMp4(const std::string& path, int64_t pictureIndex = -1) {
  Mp4Info info;
  // It must start null so that libavformat allocates the context. A failed open frees it again,
  // which is why only the later returns close it.
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    info.error = "cannot open " + path;
    return info;
  }
  if (avformat_find_stream_info(format, nullptr) < 0) {
    info.error = "no stream info";
    avformat_close_input(&format);
    return info;
  }
  info.format = format->iformat->name;
  // The container counts in units of AV_TIME_BASE, a millionth of a second, so 2500000 becomes
  // 2.5. An unknown duration is negative and gives 0.
  info.seconds = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
  int videoIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    Mp4Stream s;
    s.codec = avcodec_get_name(st->codecpar->codec_id);
    s.width = st->codecpar->width;
    s.height = st->codecpar->height;
    // A zero denominator means the rate is unknown and would divide by zero; 30000/1001 gives
    // about 29.97.
    s.fps = st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate) : 0.0;
    s.sampleRate = st->codecpar->sample_rate;
    s.channels = st->codecpar->ch_layout.nb_channels;
    // Stream durations count in the stream's own time base: 180000 ticks of 1/90000 are 2 seconds.
    s.seconds = st->duration > 0 ? double(st->duration) * av_q2d(st->time_base) : 0.0;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) videoIndex = int(i);
    // Pushed in container order, so a packet's stream_index later indexes this vector directly.
    info.streams.push_back(s);
  }
  AVCodecContext* decoder = nullptr;
  if (pictureIndex >= 0 && videoIndex >= 0) {
    const AVCodecParameters* par = format->streams[videoIndex]->codecpar;
    if (const AVCodec* codec = avcodec_find_decoder(par->codec_id)) {
      decoder = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(decoder, par);
      // Freeing also nulls the pointer, so a decoder that failed to open is skipped by the later
      // checks.
      if (avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
    }
  }
  // Every sound stream is decoded for its peak.
  std::vector<AVCodecContext*> sound(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (const AVCodec* codec = avcodec_find_decoder(par->codec_id)) {
      sound[i] = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(sound[i], par);
      if (avcodec_open2(sound[i], codec, nullptr) < 0) avcodec_free_context(&sound[i]);
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t decoded = 0;
  auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      // Decoders hand out pictures in display order, so index 2 is the third picture shown, not
      // the third packet.
      if (decoded++ == pictureIndex) {
        const int w = frame->width;
        const int h = frame->height;
        // Filling the vector also marks the picture as found, which stops further video packets
        // being sent.
        info.picture.assign(size_t(w) * h * 4, 0);
        SwsContext* sws = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[1] = {info.picture.data()};
        const int stride[1] = {w * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, stride);
        sws_freeContext(sws);
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    Mp4Stream& stream = info.streams[size_t(packet->stream_index)];
    stream.frames++;
    if (AVCodecContext* d = sound[size_t(packet->stream_index)];
        d && avcodec_send_packet(d, packet) == 0) {
      // Emptying the decoder after each packet leaves it ready to accept the next one.
      while (avcodec_receive_frame(d, frame) == 0) {
        if (frame->format != AV_SAMPLE_FMT_FLTP && frame->format != AV_SAMPLE_FMT_FLT) continue;
        const auto* s = reinterpret_cast<const float*>(frame->data[0]);
        for (int k = 0; k < frame->nb_samples; ++k)
          stream.peak = std::max(stream.peak, std::abs(s[k]));
      }
    }
    if (decoder && packet->stream_index == videoIndex && info.picture.empty()) {
      if (avcodec_send_packet(decoder, packet) == 0) take();
    }
    av_packet_unref(packet);
  }
  // Decoders may hold pictures back for reordering. The null packet makes them release the rest,
  // so a frame near the end is still reached.
  if (decoder && info.picture.empty()) {
    avcodec_send_packet(decoder, nullptr);
    take();
  }
  for (AVCodecContext*& d : sound) avcodec_free_context(&d);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return info;
}

}  // namespace fw::test
