#pragma once
// Small vocabulary shared by the whole engine and the game.
#include <memory>
#include <nlohmann/json.hpp>

namespace engine {

template <class T>
using Ref = std::shared_ptr<T>;
template <class T>
using WeakRef = std::weak_ptr<T>;
using Json = nlohmann::json;

}  // namespace engine
