#pragma once
// The debug log: plain lines, no level or prefix. Sinks decide where they go: stdout for the
// headless runner, stderr on the desktop, a capture in tests.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // Sends one entry to every sink, in the order they were added.
  void Write(std::string_view line) const;

  int AddSink(Sink sink);
  void RemoveSink(int id);

  static Sink StdoutSink();
  static Sink StderrSink();

 private:
  struct Entry {
    int id;
    Sink sink;
  };
  std::vector<Entry> sinks_;
  int nextId_ = 1;
};

// Collects every line written to a log while it lives (tests).
class LogCapture {
 public:
  explicit LogCapture(Log& log);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  bool Contains(std::string_view line) const;
  size_t Count(std::string_view line) const;
  void Clear() { lines_.clear(); }

 private:
  Log& log_;
  int id_;
  std::vector<std::string> lines_;
};

}  // namespace fw
