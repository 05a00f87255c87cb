#pragma once
// The sign-in strip: "Log In", "Sign Up" and "Guest" side by side on a see-through box.
#include <functional>
#include <memory>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/widget/button.hpp"

namespace quarrimo {

class App;

class PobbleSigninGroup {
 public:
  struct Options {
    double x = 0;  // the strip's top centre
    double y = 0;
    double alpha = 150;  // out of 255
    std::function<void()> onLogin, onSignup, onGuest;
  };
  static constexpr double kWidth = 270;
  static constexpr double kHeight = 70;

  // makePobbleSigninGroup: the strip, inserted into parent.
  static std::unique_ptr<PobbleSigninGroup> make(App& app, const engine::Ref<engine::Group>& parent, Options options);
  ~PobbleSigninGroup() { clean(); }
  PobbleSigninGroup(const PobbleSigninGroup&) = delete;
  PobbleSigninGroup& operator=(const PobbleSigninGroup&) = delete;

  // cleanPobbleSigninGroup: removes the three buttons; their handlers do nothing afterwards.
  void clean();
  const engine::Ref<engine::Group>& group() const { return group_; }

 private:
  explicit PobbleSigninGroup(Options options) : options_(std::move(options)) {}
  Options options_;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Button> login_, signup_, guest_;
  engine::Scope scope_;  // clean() ends it: the buttons' handlers do nothing afterwards
};

}  // namespace quarrimo
