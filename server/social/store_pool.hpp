#pragma once
// Connections to a database server, one for each of a few threads, so that the routes' queries
// wait for the database there and never on the event thread; several run at once.

#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/social/social_store.hpp"

namespace quarrimo::server {

class StorePool {
 public:
  // A thread for each connection.
  explicit StorePool(std::vector<std::unique_ptr<SocialStore>> stores)
      : stores_(std::move(stores)), threads_(stores_.size()) {
    for (auto& s : stores_) free_.push_back(s.get());
  }
  ~StorePool() { join(); }
  StorePool(const StorePool&) = delete;
  StorePool& operator=(const StorePool&) = delete;

  // Runs `job(store)` on one of the threads with a connection nobody else is using; `job`
  // must not throw.
  template <typename Job>
  void post(Job job) {
    // `this` is safe: the threads are joined before the pool goes.
    boost::asio::post(threads_, [this, job = std::move(job)]() mutable {
      SocialStore* store = take();
      job(*store);
      give(store);
    });
  }

  // Waits for the jobs posted so far.
  void join() { threads_.join(); }

 private:
  // As many connections as threads: one is always free.
  SocialStore* take() {
    std::lock_guard lock(mutex_);
    SocialStore* s = free_.back();
    free_.pop_back();
    return s;
  }
  void give(SocialStore* s) {
    std::lock_guard lock(mutex_);
    free_.push_back(s);
  }

  std::vector<std::unique_ptr<SocialStore>> stores_;
  std::mutex mutex_;
  std::vector<SocialStore*> free_;
  boost::asio::thread_pool threads_;
};

}  // namespace quarrimo::server
