// A request's target: the split into path segments and query entries with their percent
// decoding, the encoding our clients use for each segment, and what the log may show of a path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/fuzz/app_harness.hpp"
#include "server/http/http_server.hpp"
#include "server/http/request.hpp"

using namespace quarrimo::fuzz;
namespace server = quarrimo::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Anything encoded decodes back to itself, and the encoding holds only letters, digits and
  // escapes, so it passes through a target unchanged.
  std::string encoded = server::percentEncode(input);
  auto decoded = server::percentDecode(encoded);
  if (!decoded || *decoded != input) fault("percent encoding does not come back");
  server::Request one;
  if (!server::parseTarget("/a/" + encoded + "?k=" + encoded, one) ||
      one.segments.size() != (input.empty() ? 1u : 2u) || (!input.empty() && one.segments[1] != input) ||
      one.queryValue("k") != std::string(input))
    fault("an encoded segment or query value did not come back whole");

  server::Request request;
  if (server::parseTarget(input, request)) {
    if (input.empty() || input.front() != '/') fault("a target not starting with / was taken");
    std::string line = server::describeRequest(request);
    if (line.size() > 200) fault("a log line of " + std::to_string(line.size()) + " bytes");
    // A device id is a guest's password: the log never holds it.
    if (auto at = request.path.find("/user/device/"); at != std::string::npos) {
      std::string shown = server::loggablePath(request.path);
      if (shown.size() > at + 13 && shown.find_first_not_of('.', at + 13) != std::string::npos)
        fault("a device id reached the log: " + shown);
    }
  }
  return 0;
}
