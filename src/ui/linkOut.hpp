#pragma once
// The one way out of the game. Store pages, the feedback mail, the upgrade page: every link
// that would leave the game opens through open(), which asks the parent gate first. Nothing
// else in the game calls the platform's URL opener.
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "src/ui/parentGate.hpp"

namespace quarrimo {

class App;

class LinkOut {
 public:
  enum class Outcome {
    opened,
    refused,  // the gate was not passed (or another was open)
    failed,   // passed, but the device could not open it (a mail link without a mail program)
  };
  using Done = std::function<void(Outcome)>;

  explicit LinkOut(App& app);
  ~LinkOut();
  LinkOut(const LinkOut&) = delete;
  LinkOut& operator=(const LinkOut&) = delete;

  // Shows the gate over everything; opens url only when a grown-up answers it. While a gate
  // is open another request is refused (done(false)): one question at a time.
  void open(const std::string& url, Done done = {});

  // The open gate, or null.
  ParentGate* gate() const { return gate_.get(); }
  // The number the next gate asks for; tests fix it.
  void setNumberSource(std::function<int()> next) { nextNumber_ = std::move(next); }

 private:
  int drawNumber();

  App& app_;
  std::unique_ptr<ParentGate> gate_;
  std::function<int()> nextNumber_;
  std::mt19937 rng_{std::random_device{}()};
};

}  // namespace quarrimo
