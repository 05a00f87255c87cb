#include "src/ui/linkOut.hpp"

#include "src/app/app.hpp"

namespace quarrimo {

LinkOut::LinkOut(App& app) : app_(app) {}

LinkOut::~LinkOut() = default;

int LinkOut::drawNumber() {
  if (nextNumber_) return nextNumber_();
  // Two words to read ("forty-seven"): never a multiple of ten.
  std::uniform_int_distribution<int> tens(2, 9), ones(1, 9);
  return tens(rng_) * 10 + ones(rng_);
}

void LinkOut::open(const std::string& url, Done done) {
  if (gate_ && gate_->isOpen()) {
    if (done) done(Outcome::refused);
    return;
  }
  gate_ = std::make_unique<ParentGate>(app_, app_.topGroup(), drawNumber(), [this, url, done](bool passed) {
    // Runs inside the gate's own button handler: the gate is dropped later, on the next open
    // or with this object, never under its own feet.
    if (!passed) {
      if (done) done(Outcome::refused);
      return;
    }
    app_.services().urls->open(url, [done](bool opened) {
      if (done) done(opened ? Outcome::opened : Outcome::failed);
    });
  });
}

}  // namespace quarrimo
