#include "server/http/socket_watch.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <boost/asio/post.hpp>

namespace quarrimo::server {

namespace asio = boost::asio;

asio::execution_context::id SocketWatch::id;

SocketWatch& SocketWatch::of(asio::io_context& io) { return asio::use_service<SocketWatch>(io); }

SocketWatch::SocketWatch(asio::execution_context& context)
    : asio::execution_context::service(context),
      io_(static_cast<asio::io_context&>(context)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      descriptor_(io_) {
  if (epoll_ < 0) throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
  descriptor_.assign(epoll_);
}

SocketWatch::~SocketWatch() = default;  // the descriptor closes the epoll set

bool SocketWatch::add(int fd, std::shared_ptr<Watcher> watcher) {
  if (shutDown_) return false;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  ev.data.ptr = watcher.get();
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  watchers_.emplace(watcher.get(), std::move(watcher));
  if (!armed_ && !posted_) wait();
  return true;
}

void SocketWatch::remove(int fd, Watcher* watcher) {
  auto it = watchers_.find(watcher);
  if (it == watchers_.end()) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  auto keep = std::move(it->second);
  watchers_.erase(it);
  bury(std::move(keep));
  // Nothing left to watch: the io_context may run out of work (and a server stop).
  if (watchers_.empty() && armed_) {
    boost::system::error_code ec;
    descriptor_.cancel(ec);
  }
}

void SocketWatch::bury(std::shared_ptr<Watcher> watcher) {
  graveyard_.push_back(std::move(watcher));
  if (cleanupPosted_) return;
  cleanupPosted_ = true;
  // `this` lives as long as the io_context, and a handler never runs after it.
  asio::post(io_, [this] {
    cleanupPosted_ = false;
    auto gone = std::move(graveyard_);
    graveyard_.clear();
  });
}

void SocketWatch::wait() {
  armed_ = true;
  descriptor_.async_wait(asio::posix::descriptor_base::wait_read, [this](const boost::system::error_code& ec) {
    armed_ = false;
    if (shutDown_) return;
    if (!ec)
      run();
    else if (!watchers_.empty())
      wait();  // cancelled as the last went, and another came since
  });
}

void SocketWatch::run() {
  constexpr int kBatch = 256;
  epoll_event events[kBatch];
  int n = ::epoll_wait(epoll_, events, kBatch, 0);
  // A watcher removed during the batch stays in the graveyard until the batch is over, so an
  // event still listed for it reaches a live object (which knows it is closed).
  for (int i = 0; i < n; ++i) {
    // The next connection's state is seldom in the cache (there are thousands): fetch its
    // first lines while this one is served.
    if (i + 1 < n) {
      __builtin_prefetch(events[i + 1].data.ptr);
      __builtin_prefetch(static_cast<const char*>(events[i + 1].data.ptr) + 64);
    }
    static_cast<Watcher*>(events[i].data.ptr)->ready(events[i].events);
  }
  if (shutDown_) return;
  if (n == kBatch) {
    // More may be ready: after what else waits in the event loop, look again.
    posted_ = true;
    asio::post(io_, [this] {
      posted_ = false;
      if (!shutDown_) run();
    });
    return;
  }
  if (!watchers_.empty() && !armed_) wait();
}

void SocketWatch::shutdown() {
  shutDown_ = true;
  boost::system::error_code ec;
  descriptor_.cancel(ec);
  // The watchers may hold the last references to what they serve: let them go now, while
  // the io_context is still whole.
  auto all = std::move(watchers_);
  watchers_.clear();
  all.clear();
  graveyard_.clear();
}

}  // namespace quarrimo::server
