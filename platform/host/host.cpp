/*
 * Two hosts that carry nothing out: NullHost answers each call with an error, while RecordingHost
 * logs it and succeeds unless the method is in failing_. In both, the two Call overloads end in
 * one shared function, so they behave alike.
 */
#include "platform/host/host.h"

namespace fw {

std::optional<HostError> NullHost::Call(std::string_view method) {
  return HostError{"no host activity for " + std::string(method)};
}

std::optional<HostError> NullHost::Call(std::string_view method, std::string_view, std::string_view,
                                        std::string_view) {
  return Call(method);
}

std::optional<HostError> RecordingHost::Record(const CallRecord& record) {
  calls_.push_back(record);
  // Runs after the call is logged and before failing_ is read, so the responder can find this call
  // in the log.
  if (responder_) responder_(*this, record);
  if (failing_.count(record.method)) return HostError{"host call failed: " + record.method};
  return std::nullopt;
}

std::optional<HostError> RecordingHost::Call(std::string_view method) {
  return Record({std::string(method), {}});
}

std::optional<HostError> RecordingHost::Call(std::string_view method, std::string_view a,
                                             std::string_view b, std::string_view c) {
  // Empty arguments are kept: a call M with "a", "", "" is printed as "M(a, , )".
  return Record({std::string(method), {std::string(a), std::string(b), std::string(c)}});
}

std::string HostCallText(std::string_view method, const std::vector<std::string>& args) {
  std::string line(method);
  if (!args.empty()) {
    line += "(";
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) line += ", ";
      line += args[i];
    }
    line += ")";
  }
  return line;
}

std::vector<std::string> RecordingHost::CallLines() const {
  std::vector<std::string> out;
  for (const auto& c : calls_) out.push_back(HostCallText(c.method, c.args));
  return out;
}

}  // namespace fw
