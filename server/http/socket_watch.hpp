#pragma once
// Readiness of the HTTP connections from one edge-triggered epoll set of our own, which the
// io_context watches as a single descriptor. A connection then reads only when the kernel said
// that bytes came (or its last read filled the buffer), and its reply needs no re-arming:
// Asio would try a read after every reply, which nearly always finds nothing, or re-arm the
// socket with epoll_ctl, a system call either way on every request.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace quarrimo::server {

class SocketWatch : public boost::asio::execution_context::service {
 public:
  // What a watched socket is told: the epoll events that came for it (EPOLLIN, EPOLLOUT,
  // EPOLLRDHUP, EPOLLHUP, EPOLLERR).
  class Watcher {
   public:
    virtual ~Watcher() = default;
    virtual void ready(std::uint32_t events) = 0;
  };

  static boost::asio::execution_context::id id;
  // One per io_context (the io_context's services live as long as it does).
  static SocketWatch& of(boost::asio::io_context& io);

  explicit SocketWatch(boost::asio::execution_context& context);
  ~SocketWatch() override;

  // Watches `fd` for reading and writing and keeps `watcher` until remove(); false when
  // the kernel refuses (out of memory or the like).
  bool add(int fd, std::shared_ptr<Watcher> watcher);
  // Stops watching `fd` (before it is closed); `watcher` is let go once the events at hand
  // have been handed out, never while one of its own calls is running.
  void remove(int fd, Watcher* watcher);

  std::size_t watched() const { return watchers_.size(); }

 private:
  void shutdown() override;
  void wait();
  void run();
  void bury(std::shared_ptr<Watcher> watcher);

  boost::asio::io_context& io_;
  int epoll_ = -1;
  boost::asio::posix::stream_descriptor descriptor_;
  std::unordered_map<Watcher*, std::shared_ptr<Watcher>> watchers_;
  std::vector<std::shared_ptr<Watcher>> graveyard_;
  bool cleanupPosted_ = false;
  bool armed_ = false;   // an async_wait is under way
  bool posted_ = false;  // a look at the set is posted
  bool shutDown_ = false;
};

}  // namespace quarrimo::server
