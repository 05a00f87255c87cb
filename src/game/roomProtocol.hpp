#pragma once
// The room channel's protocol, shared by the game's room layer, the server's room service and
// the bot: the command names and the messages they carry. A game command on the wire is the
// game's name, "_" and the command ("moxel_match"); the server's own commands carry no game
// name. server/PROTOCOL.md describes every message.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarrimo::room {

namespace cmd {
// Client to server ("admin").
inline constexpr std::string_view test = "test";           // echoed back: the channel is listened to
inline constexpr std::string_view match = "match";         // a claimed pair: matchData
inline constexpr std::string_view getGrid = "get_grid";    // asks for the next board
inline constexpr std::string_view leave = "leave";         // also server to "clients": who left
inline constexpr std::string_view getState = "get_state";  // the room as it stands, after a drop
// Server to a player or to "clients".
inline constexpr std::string_view join = "join";                // the players, and the board at a start
inline constexpr std::string_view setGrid = "set_grid";         // the board asked for
inline constexpr std::string_view updateTiles = "updateTiles";  // a pair taken off the board
inline constexpr std::string_view updatePlayers = "updatePlayers";
inline constexpr std::string_view state = "state";  // answers get_state, to the asker
}  // namespace cmd

// The server's own commands.
inline constexpr std::string_view kJoinRoom = "_join";
inline constexpr std::string_view kHeartbeat = "_heartbeat";

// Message addresses.
inline constexpr std::string_view kAdmin = "admin";
inline constexpr std::string_view kClients = "clients";
inline constexpr std::string_view kAll = "all";

// "moxel" + "match" -> "moxel_match".
inline std::string command(std::string_view game, std::string_view name) {
  std::string out(game);
  out += '_';
  out += name;
  return out;
}

// The command's name when cmd is one of this game's ("moxel_match" -> "match"), else nothing.
inline std::optional<std::string_view> commandName(std::string_view game, std::string_view cmd) {
  if (cmd.size() <= game.size() || cmd.substr(0, game.size()) != game || cmd[game.size()] != '_') return std::nullopt;
  return cmd.substr(game.size() + 1);
}

// The data of a match claim: the two cells (1-based) and the board's id.
inline nlohmann::json matchData(int row1, int col1, int row2, int col2, const nlohmann::json& gameId) {
  return nlohmann::json{{"t1", {{"row", row1}, {"col", col1}}}, {"t2", {{"row", row2}, {"col", col2}}}, {"id", gameId}};
}

}  // namespace quarrimo::room
