/*
 * Interface for starting analytics and logging named events; without params an event carries an
 * empty JSON object.
 */
#pragma once
#include <string>

#include "engine/core/ref.hpp"

namespace engine {

class Analytics {
 public:
  virtual ~Analytics() = default;
  virtual void start(const std::string& applicationKey) = 0;
  virtual void logEvent(const std::string& name, const Json& params = Json::object()) = 0;
};

}  // namespace engine
