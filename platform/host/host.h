#pragma once
// The bridge to the phone's host activity (ads, the publisher's pages).
//
// The game calls a host method by name, with no arguments or with three strings; a failure
// comes back as an error for the caller to handle. The host answers with host messages (object
// name, method, one string), which the world delivers in the frame loop only to methods that a
// behaviour registered with Behaviour::RegisterHostReceiver.
//
// Implementations: NullHost (no host activity: every call fails), RecordingHost (tests), the
// desktop stand-in (platform/desktop) and, on the phone, JNI.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct HostError {
  std::string message;
};

struct HostMessage {
  std::string object;
  std::string method;
  std::string value;
};

class HostBridge {
 public:
  virtual ~HostBridge() = default;

  // An empty result means the call went through.
  virtual std::optional<HostError> Call(std::string_view method) = 0;
  virtual std::optional<HostError> Call(std::string_view method, std::string_view a,
                                        std::string_view b, std::string_view c) = 0;
  // Advances host-side timers (a video's countdown on the desktop).
  virtual void Tick(float /*seconds*/) {}
  // A rewarded video asked for is showing and has not reported back yet: the front end holds
  // the game still meanwhile.
  virtual bool videoPlaying() const { return false; }

  // Where the host's messages go; the world sets it.
  void SetMessageSink(std::function<void(HostMessage)> sink) { sink_ = std::move(sink); }

 protected:
  void Post(HostMessage message) {
    if (sink_) sink_(std::move(message));
  }

 private:
  std::function<void(HostMessage)> sink_;
};

// A call as one line of text: "Method" or "Method(a, b, c)". Logs and records of host calls
// all read this way.
std::string HostCallText(std::string_view method, const std::vector<std::string>& args);

class NullHost final : public HostBridge {
 public:
  std::optional<HostError> Call(std::string_view method) override;
  std::optional<HostError> Call(std::string_view method, std::string_view a, std::string_view b,
                                std::string_view c) override;
};

// Records every call; methods named in `failing` fail. Replies can be sent with Send().
class RecordingHost final : public HostBridge {
 public:
  struct CallRecord {
    std::string method;
    std::vector<std::string> args;
    bool operator==(const CallRecord&) const = default;
  };

  std::optional<HostError> Call(std::string_view method) override;
  std::optional<HostError> Call(std::string_view method, std::string_view a, std::string_view b,
                                std::string_view c) override;

  const std::vector<CallRecord>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  void SetFailing(std::string method) { failing_.insert(std::move(method)); }
  // Answers a call: called with every record as it is made (after recording it).
  void SetResponder(std::function<void(RecordingHost&, const CallRecord&)> r) {
    responder_ = std::move(r);
  }
  void Send(HostMessage message) { Post(std::move(message)); }
  // The calls as text, one per entry: "Method" or "Method(a, b, c)".
  std::vector<std::string> CallLines() const;

 private:
  std::optional<HostError> Record(const CallRecord& record);
  std::vector<CallRecord> calls_;
  std::set<std::string, std::less<>> failing_;
  std::function<void(RecordingHost&, const CallRecord&)> responder_;
};

}  // namespace fw
