/*
 * Encodes pictures and mono sound into an MP4 file with H.264 and AAC through FFmpeg's libraries.
 * Open builds a complete State and installs it in s_ only once the header is written, so a failed
 * Open leaves the recorder closed. AddFrame converts and encodes a picture at once, while AddAudio
 * collects samples in pending until they fill an encoder frame. Both end in State::Encode, which
 * writes packets to the shared file. Close encodes the leftovers, drains both encoders and writes
 * the trailer, without which the MP4 lacks its index.
 */
#include "platform/desktop/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace fw {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Owns the FFmpeg objects of one recording. Open can return half way, and the destructor then
// frees what exists so far, as the free functions accept null.
struct VideoRecorder::State {
  std::string path;
  int width = 0;  // of the pictures given
  int height = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<float> pending;  // samples waiting for a whole AAC frame
  int64_t frames = 0;
  int64_t samples = 0;  // sent to the audio encoder
  bool headerWritten = false;

  ~State() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&sound);
    av_frame_free(&picture);
    avcodec_free_context(&audio);
    avcodec_free_context(&video);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends one frame (null: the end) and writes what the encoder gives back.
  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
    // Encoders may hold frames back, so one frame in can yield no packet or several. The loop
    // drains the output until the encoder wants more input (EAGAIN) or has finished after the null
    // frame (AVERROR_EOF), which leaves room for the next frame.
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) {
      error = "record: " + path + ": encoding failed: " + AvError(r);
      return false;
    }
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        error = "record: " + path + ": encoding failed: " + AvError(r);
        return false;
      }
      // Timestamps leave the encoder in its own time base, but the muxer may have picked another
      // for the stream: at 30 fps, tick 2 becomes 1024 if the stream counts in 1/15360 s.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // This takes over the packet's data and leaves it blank, so the same packet serves again
      // without an unref.
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) {
        error = "record: " + path + ": cannot write: " + AvError(r);
        return false;
      }
    }
  }

  // Encodes `count` samples from the front of `pending`, padding with silence to a whole
  // frame unless the encoder takes a short last one.
  bool EncodeSound(int count, std::string& error) {
    // With a frame size of 1024 and 300 samples left, an encoder that takes a short last frame
    // gets 300 samples; otherwise 724 zeros fill it up to 1024. count must not exceed the samples
    // allocated for sound in Open.
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : count;
    const bool shortOk = audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    const int n = shortOk ? count : frameSize;
    int r = av_frame_make_writable(sound);
    if (r < 0) {
      error = "record: " + path + ": " + AvError(r);
      return false;
    }
    sound->nb_samples = n;
    auto* out = reinterpret_cast<float*>(sound->data[0]);
    std::copy_n(pending.begin(), count, out);
    std::fill(out + count, out + frameSize, 0.0f);
    pending.erase(pending.begin(), pending.begin() + count);
    sound->pts = samples;
    samples += n;
    return Encode(audio, audioStream, sound, error);
  }
};

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::open() const { return s_ && s_->headerWritten; }
int64_t VideoRecorder::frames() const { return s_ ? s_->frames : 0; }
std::string VideoRecorder::videoEncoder() const {
  return s_ && s_->video ? s_->video->codec->name : "";
}

bool VideoRecorder::Open(const std::string& path, int width, int height, int fps, int sampleRate,
                         std::string& error) {
  // Drops a recording still open without writing its trailer, so call Close first to keep it.
  s_.reset();
  if (width < 2 || height < 2 || fps <= 0 || sampleRate <= 0) {
    error = "record: " + path + ": bad size " + std::to_string(width) + "x" +
            std::to_string(height) + " or rate";
    return false;
  }
  // The encoders' own chatter (x264's statistics) is not for the game's log.
  av_log_set_level(AV_LOG_ERROR);
  auto s = std::make_unique<State>();
  s->path = path;
  s->width = width;
  s->height = height;

  const AVCodec* videoCodec = avcodec_find_encoder_by_name("libx264");
  if (!videoCodec) videoCodec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!videoCodec) {
    error = "record: this libavcodec has no H.264 encoder";
    return false;
  }
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!audioCodec) {
    error = "record: this libavcodec has no AAC encoder";
    return false;
  }

  int r = avformat_alloc_output_context2(&s->format, nullptr, "mp4", path.c_str());
  if (r < 0 || !s->format) {
    error = "record: " + path + ": no MP4 muxer: " + AvError(r);
    return false;
  }

  s->video = avcodec_alloc_context3(videoCodec);
  // YUV 4:2:0 stores colour at half size in both directions, so odd sizes round down: 541 becomes
  // 540. The check for at least 2 above keeps the result from being 0.
  s->video->width = width & ~1;
  s->video->height = height & ~1;
  s->video->pix_fmt = AV_PIX_FMT_YUV420P;
  s->video->time_base = AVRational{1, fps};
  s->video->framerate = AVRational{fps, 1};
  s->video->gop_size = fps;
  // The preset and crf options belong to libx264; another encoder gets a bit rate instead, an
  // eighth of a bit per pixel: 540x960 at 30 fps gives 1,944,000 bits a second.
  if (std::strcmp(videoCodec->name, "libx264") == 0) {
    av_opt_set(s->video->priv_data, "preset", "veryfast", 0);
    av_opt_set(s->video->priv_data, "crf", "20", 0);
  } else {
    s->video->bit_rate = static_cast<int64_t>(width) * height * fps / 8;
  }
  // MP4 keeps the codec's parameters in the file header, so the encoder must put them in
  // extradata, and the flag has to be set before avcodec_open2.
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) {
    s->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  r = avcodec_open2(s->video, videoCodec, nullptr);
  if (r < 0) {
    error = std::string("record: cannot open the H.264 encoder ") + videoCodec->name + ": " +
            AvError(r);
    return false;
  }

  s->audio = avcodec_alloc_context3(audioCodec);
  s->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s->audio->sample_rate = sampleRate;
  s->audio->bit_rate = 128000;
  av_channel_layout_default(&s->audio->ch_layout, 1);
  s->audio->time_base = AVRational{1, sampleRate};
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) {
    s->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  r = avcodec_open2(s->audio, audioCodec, nullptr);
  if (r < 0) {
    error = "record: cannot open the AAC encoder: " + AvError(r);
    return false;
  }

  s->videoStream = avformat_new_stream(s->format, nullptr);
  s->audioStream = avformat_new_stream(s->format, nullptr);
  if (!s->videoStream || !s->audioStream) {
    error = "record: " + path + ": cannot add streams";
    return false;
  }
  s->videoStream->time_base = s->video->time_base;
  s->videoStream->avg_frame_rate = s->video->framerate;
  s->audioStream->time_base = s->audio->time_base;
  // Copied after avcodec_open2, which fills in the extradata that the header needs.
  avcodec_parameters_from_context(s->videoStream->codecpar, s->video);
  avcodec_parameters_from_context(s->audioStream->codecpar, s->audio);

  s->picture = av_frame_alloc();
  s->picture->format = s->video->pix_fmt;
  s->picture->width = s->video->width;
  s->picture->height = s->video->height;
  s->sound = av_frame_alloc();
  s->sound->format = s->audio->sample_fmt;
  s->sound->sample_rate = sampleRate;
  av_channel_layout_copy(&s->sound->ch_layout, &s->audio->ch_layout);
  // A frame_size of 0 means the encoder takes varying lengths; 1024 is then used, the same as in
  // AddAudio.
  s->sound->nb_samples = s->audio->frame_size > 0 ? s->audio->frame_size : 1024;
  s->packet = av_packet_alloc();
  if (av_frame_get_buffer(s->picture, 0) < 0 || av_frame_get_buffer(s->sound, 0) < 0 ||
      !s->packet) {
    error = "record: out of memory";
    return false;
  }
  s->scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, s->video->width, s->video->height,
                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s->scaler) {
    error = "record: no RGBA to YUV conversion";
    return false;
  }

  r = avio_open(&s->format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    error = "record: " + path + ": cannot open: " + AvError(r);
    return false;
  }
  r = avformat_write_header(s->format, nullptr);
  if (r < 0) {
    error = "record: " + path + ": cannot write the header: " + AvError(r);
    return false;
  }
  s->headerWritten = true;
  s_ = std::move(s);
  return true;
}

bool VideoRecorder::AddFrame(const std::vector<uint8_t>& rgbaTopFirst, std::string& error) {
  if (!open()) {
    error = "record: no file open";
    return false;
  }
  State& s = *s_;
  if (rgbaTopFirst.size() != static_cast<size_t>(s.width) * s.height * 4) {
    error = "record: " + s.path + ": a picture of " + std::to_string(rgbaTopFirst.size()) +
            " bytes, not " + std::to_string(s.width) + "x" + std::to_string(s.height) + " RGBA";
    return false;
  }
  // The encoder may still hold a reference to the last picture's buffer; this then gives the frame
  // a fresh one, so the earlier picture is not overwritten.
  int r = av_frame_make_writable(s.picture);
  if (r < 0) {
    error = "record: " + s.path + ": " + AvError(r);
    return false;
  }
  const uint8_t* src[1] = {rgbaTopFirst.data()};
  const int srcStride[1] = {s.width * 4};
  sws_scale(s.scaler, src, srcStride, 0, s.height, s.picture->data, s.picture->linesize);
  // One tick per picture: picture n, counted from 0, is shown at n / fps seconds, whenever it was
  // handed in.
  s.picture->pts = s.frames++;
  return s.Encode(s.video, s.videoStream, s.picture, error);
}

bool VideoRecorder::AddAudio(const float* mono, size_t count, std::string& error) {
  if (!open()) {
    error = "record: no file open";
    return false;
  }
  State& s = *s_;
  s.pending.insert(s.pending.end(), mono, mono + count);
  const int frameSize = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
  // With 1024-sample frames, 2500 pending samples give two frames and leave 452 for the next call
  // or Close.
  while (s.pending.size() >= static_cast<size_t>(frameSize)) {
    if (!s.EncodeSound(frameSize, error)) return false;
  }
  return true;
}

bool VideoRecorder::Close(std::string& error) {
  if (!open()) {
    error = "record: no file open";
    return false;
  }
  // Taken out of s_, so the recorder is closed afterwards whatever the outcome, and the State is
  // freed on return.
  std::unique_ptr<State> s = std::move(s_);
  bool ok = true;
  if (!s->pending.empty()) ok = s->EncodeSound(static_cast<int>(s->pending.size()), error);
  // A null frame makes an encoder give up what it held back. The ok tests stop after the first
  // failure and keep its message.
  ok = ok && s->Encode(s->video, s->videoStream, nullptr, error);
  ok = ok && s->Encode(s->audio, s->audioStream, nullptr, error);
  // Called even after an encoding error, since the header has been written and this also releases
  // the muxer's own data.
  const int r = av_write_trailer(s->format);
  if (ok && r < 0) {
    error = "record: " + s->path + ": cannot finish the file: " + AvError(r);
    ok = false;
  }
  if (s->format->pb) {
    const int c = avio_closep(&s->format->pb);
    if (ok && c < 0) {
      error = "record: " + s->path + ": cannot close: " + AvError(c);
      ok = false;
    }
  }
  return ok;
}

}  // namespace fw
