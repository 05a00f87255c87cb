#include "tools/bot/http_response.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

namespace quarrimo::bot {

namespace http = boost::beast::http;

namespace {
// No reply of a game server has a head anywhere near this, nor a body.
constexpr std::uint32_t kMaxHead = 64 * 1024;
constexpr std::uint64_t kMaxBody = 16 << 20;
}  // namespace

void ResponseReader::reset() {
  parser_.reset();
  used_ = 0;
  status_ = 0;
  keepAlive_ = true;
  body_.clear();
}

ResponseReader::State ResponseReader::read(std::string_view bytes, bool ended) {
  if (!parser_) {
    parser_.emplace();
    parser_->eager(true);
    parser_->header_limit(kMaxHead);
    parser_->body_limit(kMaxBody);
  }
  boost::system::error_code ec;
  // The parser keeps what it has taken; a head not yet whole is taken only once it is.
  while (used_ < bytes.size() && !parser_->is_done()) {
    const std::size_t n = parser_->put(boost::asio::buffer(bytes.data() + used_, bytes.size() - used_), ec);
    used_ += n;
    if (ec == http::error::need_more) break;
    if (ec) return State::Bad;
    if (n == 0) break;
  }
  if (!parser_->is_done() && ended) {
    ec = {};
    parser_->put_eof(ec);
    if (ec) return State::Bad;
  }
  if (!parser_->is_done()) return State::NeedMore;
  auto& response = parser_->get();
  status_ = static_cast<int>(response.result_int());
  keepAlive_ = parser_->keep_alive();
  body_ = std::move(response.body());
  return State::Done;
}

}  // namespace quarrimo::bot
