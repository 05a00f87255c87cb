#pragma once
// The callback a request is answered through: copyable and called like std::function, but a
// small callable (a shared pointer and a number, as most of them are) lives inside it rather
// than in a block of its own. Every request makes a few of these, and libstdc++'s
// std::function puts anything that is not trivially copyable on the heap.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace quarrimo::server {

template <typename Arg>
class InlineCallback {
 public:
  InlineCallback() noexcept = default;
  InlineCallback(std::nullptr_t) noexcept {}  // NOLINT: as std::function
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, InlineCallback> &&
                                                    std::is_invocable_v<std::decay_t<F>&, Arg>>>
  InlineCallback(F&& f) {  // NOLINT: as std::function
    using T = std::decay_t<F>;
    if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T>) {
      if (f == nullptr) return;
    }
    if constexpr (fitsInside<T>()) {
      ::new (static_cast<void*>(store_)) T(std::forward<F>(f));
      ops_ = &kInside<T>;
    } else {
      *reinterpret_cast<T**>(store_) = new T(std::forward<F>(f));
      ops_ = &kOutside<T>;
    }
  }
  InlineCallback(const InlineCallback& other) {
    if (other.ops_) other.ops_->copy(other, *this);
  }
  InlineCallback(InlineCallback&& other) noexcept { take(other); }
  InlineCallback& operator=(const InlineCallback& other) {
    if (this != &other) {
      InlineCallback copy(other);
      reset();
      take(copy);
    }
    return *this;
  }
  InlineCallback& operator=(InlineCallback&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  InlineCallback& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, InlineCallback> &&
                                                    std::is_invocable_v<std::decay_t<F>&, Arg>>>
  InlineCallback& operator=(F&& f) {
    InlineCallback next(std::forward<F>(f));
    reset();
    take(next);
    return *this;
  }
  ~InlineCallback() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }
  friend bool operator==(const InlineCallback& c, std::nullptr_t) noexcept { return !c; }

  void operator()(Arg arg) const {
    if (!ops_) throw std::bad_function_call();
    ops_->call(*this, std::move(arg));
  }

 private:
  // Room for a shared pointer and two numbers.
  static constexpr std::size_t kInsideBytes = 32;

  struct Ops {
    void (*call)(const InlineCallback&, Arg&&);
    void (*copy)(const InlineCallback&, InlineCallback&);
    void (*move)(InlineCallback&, InlineCallback&) noexcept;  // leaves the source empty
    void (*destroy)(InlineCallback&) noexcept;
  };

  template <typename T>
  static constexpr bool fitsInside() {
    return sizeof(T) <= kInsideBytes && alignof(T) <= alignof(void*) &&
           std::is_nothrow_move_constructible_v<T>;
  }
  template <typename T>
  T* inside() const {
    return std::launder(reinterpret_cast<T*>(store_));
  }
  template <typename T>
  T* outside() const {
    return *reinterpret_cast<T* const*>(store_);
  }

  template <typename T>
  static constexpr Ops kInside = {
      [](const InlineCallback& c, Arg&& arg) { (*c.inside<T>())(std::move(arg)); },
      [](const InlineCallback& from, InlineCallback& to) {
        ::new (static_cast<void*>(to.store_)) T(*from.inside<T>());
        to.ops_ = from.ops_;
      },
      [](InlineCallback& from, InlineCallback& to) noexcept {
        ::new (static_cast<void*>(to.store_)) T(std::move(*from.inside<T>()));
        to.ops_ = from.ops_;
        from.inside<T>()->~T();
        from.ops_ = nullptr;
      },
      [](InlineCallback& c) noexcept { c.inside<T>()->~T(); }};
  template <typename T>
  static constexpr Ops kOutside = {
      [](const InlineCallback& c, Arg&& arg) { (*c.outside<T>())(std::move(arg)); },
      [](const InlineCallback& from, InlineCallback& to) {
        *reinterpret_cast<T**>(to.store_) = new T(*from.outside<T>());
        to.ops_ = from.ops_;
      },
      [](InlineCallback& from, InlineCallback& to) noexcept {
        *reinterpret_cast<T**>(to.store_) = from.outside<T>();
        to.ops_ = from.ops_;
        from.ops_ = nullptr;
      },
      [](InlineCallback& c) noexcept { delete c.outside<T>(); }};

  void take(InlineCallback& other) noexcept {
    if (other.ops_) other.ops_->move(other, *this);
  }
  void reset() noexcept {
    if (ops_) {
      const Ops* ops = std::exchange(ops_, nullptr);
      ops->destroy(*this);
    }
  }

  // Mutable: like std::function, a call may change the callable (a mutable lambda).
  alignas(void*) mutable unsigned char store_[kInsideBytes];
  const Ops* ops_ = nullptr;
};

}  // namespace quarrimo::server
