#pragma once
// The names scenes and popups are registered and asked for by.
namespace quarrimo::sceneNames {

inline constexpr const char* kSplash = "splashScene";
inline constexpr const char* kLoadMenu = "loadmenu";
inline constexpr const char* kMenu = "menu";
inline constexpr const char* kSingle = "single";
inline constexpr const char* kSingleRoom = "singleRoom";
inline constexpr const char* kMulti = "multi";
inline constexpr const char* kMultiRoom = "multiRoom";
inline constexpr const char* kFriendList = "friendList";
inline constexpr const char* kAccountScene = "accountScene";
// Popups.
inline constexpr const char* kAccountPopup = "accountPopup";
inline constexpr const char* kCrossPromote = "crosspromote_overlay";

}  // namespace quarrimo::sceneNames
