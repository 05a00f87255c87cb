#pragma once
// Reads one HTTP/1.1 response out of the bytes a connection has received so far: the status,
// whether the connection stays open, and the body (Content-Length, chunked, or up to the end of
// the connection). Kept apart from the socket so that a load run pays for no more than it reads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
  State readHead(std::string_view bytes);
  State readChunks(std::string_view bytes);

  bool headDone_ = false;
  std::size_t bodyStart_ = 0;
  int status_ = 0;
  bool keepAlive_ = true;
  bool chunked_ = false;
  std::optional<std::size_t> length_;
  std::string body_;
  std::size_t used_ = 0;
};

}  // namespace quarrimo::bot
