#include "server/redis/session_events.hpp"

namespace quarrimo::server {

SessionEvents::SessionEvents(boost::asio::io_context& io, const std::string& host, int port, std::string prefix)
    : channel_(std::move(prefix) + "sessions-ended"), publisher_(io, host, port), subscriber_(io, host, port) {
  // `this` is safe in the hooks: the clients are members and go with it.
  subscriber_.onConnected([this] { subscriber_.subscribe(channel_); });
  subscriber_.onMessage([this](const std::string& channel, const std::string& payload) {
    if (channel == channel_ && onNote_) onNote_(payload);
  });
}

void SessionEvents::announce(const std::string& note) { publisher_.command({"PUBLISH", channel_, note}); }

void SessionEvents::close() {
  publisher_.close();
  subscriber_.close();
}

}  // namespace quarrimo::server
