#pragma once
// Reads one HTTP/1.1 response out of the bytes a connection has received so far: the status,
// whether the connection stays open, and the body (Content-Length, chunked, or up to the end of
// the connection). Beast's parser, fed from the connection's own buffer, so that a load run pays
// for no more than it reads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace quarrimo::bot {

class ResponseReader {
 public:
  enum class State { NeedMore, Done, Bad };

  // Looks at `bytes` (everything received since the response began) and says whether a whole
  // response is there. `ended`: the peer closed the connection after these bytes.
  State read(std::string_view bytes, bool ended);

  // Of a Done response.
  int status() const { return status_; }
  bool keepAlive() const { return keepAlive_; }
  std::string& body() { return body_; }
  // How many of the bytes the response took (what follows belongs to the next one).
  std::size_t used() const { return used_; }

  void reset();

 private:
  std::optional<boost::beast::http::response_parser<boost::beast::http::string_body>> parser_;
  std::size_t used_ = 0;  // of the bytes, those the parser has taken
  int status_ = 0;
  bool keepAlive_ = true;
  std::string body_;
};

}  // namespace quarrimo::bot
