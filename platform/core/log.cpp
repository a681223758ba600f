/*
 * Passes each line to every registered sink in turn, and supplies sinks for the two standard
 * streams plus a capture that registers itself as a sink.
 */
#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>

namespace fw {

void Log::Write(std::string_view line) const {
  // Copy first: a sink may add or remove sinks while it runs.
  const auto sinks = sinks_;
  for (const auto& e : sinks) e.sink(line);
}

int Log::AddSink(Sink sink) {
  // Ids start at 1 and only go up, so removing a sink does not free its id for another.
  sinks_.push_back({nextId_, std::move(sink)});
  return nextId_++;
}

void Log::RemoveSink(int id) {
  std::erase_if(sinks_, [id](const Entry& e) { return e.id == id; });
}

Log::Sink Log::StdoutSink() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  };
}

Log::Sink Log::StderrSink() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  };
}

LogCapture::LogCapture(Log& log) : log_(log) {
  id_ = log_.AddSink([this](std::string_view line) { lines_.emplace_back(line); });
}

// The sink holds `this`, so it must go before the captured lines do; the log has to outlive the
// capture.
LogCapture::~LogCapture() { log_.RemoveSink(id_); }

bool LogCapture::Contains(std::string_view line) const { return Count(line) > 0; }

size_t LogCapture::Count(std::string_view line) const {
  return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
}

}  // namespace fw
