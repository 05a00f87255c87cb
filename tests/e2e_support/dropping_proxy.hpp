#pragma once
// A loopback TCP proxy in front of the gameserver that can drop the network of the clients
// behind it: while it drops, every open connection is cut (a reset, as when a phone loses its
// radio) and every new one is closed as soon as it is accepted, so no request gets through and
// none is answered. It can also hold the next long poll on its way for a while, as a slow
// network does, while everything else goes through. Runs on a thread of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace quarrimo::testing {

class DroppingProxy {
 public:
  DroppingProxy() = default;
  DroppingProxy(const DroppingProxy&) = delete;
  DroppingProxy& operator=(const DroppingProxy&) = delete;
  ~DroppingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& p : pairs_) closePair(p, false);
    if (listen_ >= 0) ::close(listen_);
  }

  // Forwards to target ("127.0.0.1:PORT"). Empty when it listens; otherwise why not.
  std::string start(const std::string& target) {
    const auto colon = target.rfind(':');
    target_.sin_family = AF_INET;
    target_.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
    if (inet_pton(AF_INET, target.substr(0, colon).c_str(), &target_.sin_addr) != 1) return "bad target " + target;
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_ < 0) return "no socket";
    int yes = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listen_, 64) != 0)
      return "cannot listen";
    socklen_t len = sizeof local;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&local), &len);
    address_ = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    nonBlocking(listen_);
    thread_ = std::thread([this] { run(); });
    return {};
  }

  const std::string& address() const { return address_; }
  void setDropping(bool dropping) { dropping_ = dropping; }
  // The next poll (GET /pubsub/subscribe/...) reaches the server `ms` after it was sent.
  void holdNextPoll(int ms) { holdMs_ = ms; }
  // Polls held so far.
  int held() const { return held_; }
  // Connections cut or refused while dropping, for the test's messages.
  int dropped() const { return dropped_; }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    std::string toServer, toClient;
    bool done = false;
    std::chrono::steady_clock::time_point releaseAt{};  // nothing goes to the server before
  };

  static void nonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

  // abort: a reset rather than an orderly end, so that the client fails at once.
  void closePair(Pair& p, bool abort) {
    for (int fd : {p.client, p.server}) {
      if (fd < 0) continue;
      if (abort) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      ::close(fd);
    }
    p.client = p.server = -1;
    p.done = true;
  }

  void accept() {
    for (;;) {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      if (dropping_) {
        Pair refused{fd, -1};
        closePair(refused, true);
        ++dropped_;
        continue;
      }
      int up = ::socket(AF_INET, SOCK_STREAM, 0);
      if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&target_), sizeof target_) != 0) {
        if (up >= 0) ::close(up);
        ::close(fd);
        continue;
      }
      nonBlocking(fd);
      nonBlocking(up);
      pairs_.push_back(Pair{fd, up});
    }
  }

  // Moves what one side sent to the other's buffer; false at its end or on an error.
  static bool pump(int from, std::string& into) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) return false;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
  static bool flush(int to, std::string& from) {
    while (!from.empty()) {
      const ssize_t n = ::send(to, from.data(), from.size(), MSG_NOSIGNAL);
      if (n > 0) {
        from.erase(0, static_cast<size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  void run() {
    while (!stop_) {
      if (dropping_) {
        for (auto& p : pairs_) {
          closePair(p, true);
          ++dropped_;
        }
        pairs_.clear();
      }
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      const auto now = std::chrono::steady_clock::now();
      for (auto& p : pairs_) {
        const bool toSend = !p.toServer.empty() && now >= p.releaseAt;
        fds.push_back({p.client, static_cast<short>(POLLIN | (p.toClient.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({p.server, static_cast<short>(POLLIN | (toSend ? POLLOUT : 0)), 0});
      }
      ::poll(fds.data(), fds.size(), 10);
      if (fds[0].revents & POLLIN) accept();
      size_t i = 1;
      for (auto& p : pairs_) {
        if (i + 1 >= fds.size()) break;
        const short c = fds[i].revents, s = fds[i + 1].revents;
        i += 2;
        bool ok = true;
        const bool newRequest = p.toServer.empty();
        if (c & (POLLIN | POLLHUP | POLLERR)) ok = pump(p.client, p.toServer) && ok;
        // Requests follow each other on a connection, so one that starts an empty buffer is new.
        if (newRequest && holdMs_ > 0 && p.toServer.rfind("GET /pubsub/subscribe/", 0) == 0) {
          p.releaseAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs_.exchange(0));
          ++held_;
        }
        if (s & (POLLIN | POLLHUP | POLLERR)) ok = pump(p.server, p.toClient) && ok;
        if (std::chrono::steady_clock::now() >= p.releaseAt) ok = flush(p.server, p.toServer) && ok;
        ok = flush(p.client, p.toClient) && ok;
        if (!ok) closePair(p, false);
      }
      pairs_.remove_if([](const Pair& p) { return p.done; });
    }
  }

  sockaddr_in target_{};
  int listen_ = -1;
  std::string address_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropping_{false};
  std::atomic<int> dropped_{0};
  std::atomic<int> holdMs_{0};
  std::atomic<int> held_{0};
  std::list<Pair> pairs_;  // the proxy thread's alone
};

}  // namespace quarrimo::testing
