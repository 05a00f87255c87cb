#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/platform/analytics.hpp"

namespace engine {

// Analytics for desktop runs: each event is appended as one JSON line
// {"t":ms,"key":...,"event":...,"params":{...}} to "analytics.log" in the documents folder.
// "t" is Unix time in milliseconds unless another time source is given.
class FileAnalytics final : public Analytics {
 public:
  static constexpr const char* kFileName = "analytics.log";
  // Past this size the log moves to "analytics.log.1" (replacing the older one) and starts
  // again, so that years of play never fill the disk.
  static constexpr long kMaxBytes = 4L << 20;
  explicit FileAnalytics(std::string folder, std::function<int64_t()> nowMs = nullptr, long maxBytes = kMaxBytes);

  void start(const std::string& applicationKey) override { key_ = applicationKey; }
  void logEvent(const std::string& name, const Json& params = Json::object()) override;
  std::string path() const { return folder_ + "/" + kFileName; }

 private:
  std::string folder_;
  std::function<int64_t()> now_;
  long maxBytes_;
  std::string key_;
};

}  // namespace engine
