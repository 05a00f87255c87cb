/*
 * Reads a script text into a list of commands and plays that list back over many frames. Parsing
 * checks the form of each line and gathers a message for each bad one; whether an object or text
 * field exists is found out only when the command runs. ScriptRunner::update is called once per
 * frame and carries out commands through the ScriptHost until one of them has to wait for a later
 * frame. Failures at that stage are recorded and the script goes on.
 */
#include "engine/program/script.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace engine {
namespace {

// Carriage returns count as blanks, so scripts with Windows line ends parse the same. A text of
// blanks alone gives an empty string.
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A quoted string with \" and \\ escapes; the whole argument must be the string.
bool unquote(const std::string& arg, std::string& out, std::string& why) {
  out.clear();
  if (arg.size() < 2 || arg.front() != '"') {
    why = "expected a quoted text";
    return false;
  }
  for (size_t i = 1; i < arg.size(); ++i) {
    char c = arg[i];
    if (c == '\\' && i + 1 < arg.size()) {
      char n = arg[++i];
      // An escaped n becomes a line break, and any other escaped character stands for itself,
      // which covers the quote and the backslash.
      out += n == 'n' ? '\n' : n;
    } else if (c == '"') {
      if (i + 1 != arg.size()) {
        why = "text after the closing quote";
        return false;
      }
      return true;
    } else {
      out += c;
    }
  }
  why = "missing closing quote";
  return false;
}

// The number must use up the whole text: "1.5" passes, "12px" stops at the "p" and fails.
bool parseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

// Whole milliseconds only: "250" passes, while "1.5", "-1", an empty text and a value too large
// for 64 bits are refused.
bool parseMs(const std::string& s, int64_t& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return !s.empty() && ec == std::errc() && p == end && out >= 0;
}

}  // namespace

// On false, out has still been replaced and holds the lines that did parse, so callers must look
// at the result before running it. errors may be null.
bool parseScript(const std::string& text, Script& out, std::vector<std::string>* errors) {
  Script script;
  bool ok = true;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    // Counted before blank lines and comments are skipped, so messages match the line numbers an
    // editor shows. A "#" starts a comment only at the beginning of a line.
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const auto sp = line.find_first_of(" \t");
    // For a line with no blank, sp is npos, so the verb is the whole line and the argument is
    // empty.
    const std::string verb = line.substr(0, sp);
    const std::string arg = sp == std::string::npos ? std::string() : trim(line.substr(sp));
    ScriptCommand cmd;
    cmd.line = lineNo;
    std::string why;
    if (verb == "wait") {
      cmd.kind = ScriptCommand::Kind::Wait;
      if (!parseMs(arg, cmd.ms)) why = "wait needs a number of milliseconds";
    } else if (verb == "tap") {
      if (arg.empty()) {
        why = "tap needs an id or a quoted text";
      } else if (arg[0] == '"') {
        // The order of these cases matters: a quoted text may hold spaces, so it is tested before
        // the check that refuses them. A lone "tap id" has no blank after "id" and falls through
        // to the last case, which taps the object whose id is "id".
        cmd.kind = ScriptCommand::Kind::TapText;
        unquote(arg, cmd.text, why);
      } else if (arg.rfind("id ", 0) == 0 || arg.rfind("id\t", 0) == 0) {
        // Ids made from names ("car" + an avatar name) can hold spaces.
        cmd.kind = ScriptCommand::Kind::TapId;
        // Drops "id" and the blank after it, then any more blanks before the quote. The result of
        // unquote is not needed, because a failure leaves its message in why.
        unquote(trim(arg.substr(3)), cmd.text, why);
        if (why.empty() && cmd.text.empty()) why = "tap id needs a quoted id";
      } else if (arg.find_first_of(" \t") != std::string::npos) {
        why = "an id has no spaces (quote a text: tap \"TEXT\", or an id: tap id \"ID\")";
      } else {
        cmd.kind = ScriptCommand::Kind::TapId;
        cmd.text = arg;
      }
    } else if (verb == "touch") {
      cmd.kind = ScriptCommand::Kind::Touch;
      std::istringstream a(arg);
      std::string xs, ys, extra;
      // The third word is read only to refuse it: "10 20 30" fails. With "10" alone ys stays
      // empty, which parseNumber rejects.
      a >> xs >> ys >> extra;
      if (!parseNumber(xs, cmd.x) || !parseNumber(ys, cmd.y) || !extra.empty()) {
        why = "touch needs two numbers: X Y";
      }
    } else if (verb == "key") {
      cmd.kind = ScriptCommand::Kind::Key;
      cmd.text = arg;
      if (arg.empty() || arg.find_first_of(" \t") != std::string::npos) why = "key needs one key name";
    } else if (verb == "type") {
      cmd.kind = ScriptCommand::Kind::Type;
      // Unquoted text has already been trimmed, so quotes are the way to type leading or trailing
      // spaces or a line break.
      if (!arg.empty() && arg[0] == '"')
        unquote(arg, cmd.text, why);
      else
        cmd.text = arg;
      if (why.empty() && cmd.text.empty()) why = "type needs a text";
    } else if (verb == "screenshot") {
      cmd.kind = ScriptCommand::Kind::Screenshot;
      if (!arg.empty() && arg[0] == '"')
        unquote(arg, cmd.text, why);
      else
        cmd.text = arg;
      if (why.empty() && cmd.text.empty()) why = "screenshot needs a file name";
    } else {
      why = "unknown command \"" + verb + "\"";
    }
    if (!why.empty()) {
      ok = false;
      if (errors) errors->push_back("line " + std::to_string(lineNo) + ": " + why + ": " + line);
      // Goes on to the next line so that one pass reports all the mistakes.
      continue;
    }
    script.commands.push_back(std::move(cmd));
  }
  out = std::move(script);
  return ok;
}

bool loadScript(const std::string& file, Script& out, std::vector<std::string>* errors) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errors) errors->push_back("cannot read script " + file);
    return false;
  }
  std::stringstream text;
  // An empty file copies nothing and parses as a script with no commands, which is a success.
  text << in.rdbuf();
  return parseScript(text.str(), out, errors);
}

// Public because a screenshot fails after its command has run: the host calls this once the frame
// is drawn, with the line it was given.
void ScriptRunner::fail(int line, const std::string& why) {
  failures_.push_back("script line " + std::to_string(line) + ": " + why);
}

// Commands run back to back within one frame until a wait is not yet over, a touch goes down or a
// screenshot is asked for. Two taps in a row therefore take four frames: press, lift, press, lift.
void ScriptRunner::update(int64_t nowMs) {
  if (touchPending_) {
    // The lift of last frame's tap: nothing else happens in this frame.
    touchPending_ = false;
    // Lifts at the point of the press, even if the object has moved since.
    host_->touch(ScriptHost::Phase::Ended, touchX_, touchY_);
    return;
  }
  while (true) {
    if (waiting_) {
      if (nowMs < waitUntil_) return;
      waiting_ = false;
    }
    if (next_ >= script_.commands.size()) return;
    // Moves on before the command runs, so one that fails is not tried again in the next frame.
    const ScriptCommand& cmd = script_.commands[next_++];
    std::string why;
    switch (cmd.kind) {
      case ScriptCommand::Kind::Wait:
        waiting_ = true;
        // Counted from the frame that reaches the command. At 1000, "wait 500" sets 1500; if the
        // next frame after that comes at 1514, the script resumes there and a following "wait 100"
        // runs to 1614. "wait 0" goes on in the same frame.
        waitUntil_ = nowMs + cmd.ms;
        break;
      case ScriptCommand::Kind::TapId:
      case ScriptCommand::Kind::TapText:
      case ScriptCommand::Kind::Touch: {
        double x = cmd.x, y = cmd.y;
        // Stays true for a plain touch, which uses its own coordinates and needs no lookup.
        bool found = true;
        if (cmd.kind == ScriptCommand::Kind::TapId) found = host_->locateId(cmd.text, x, y, &why);
        if (cmd.kind == ScriptCommand::Kind::TapText) found = host_->locateText(cmd.text, x, y, &why);
        if (!found) {
          fail(cmd.line, why.empty() ? "nothing to tap" : why);
          // Leaves only the switch, so nothing is pressed and the next command runs in this same
          // frame.
          break;
        }
        host_->touch(ScriptHost::Phase::Began, x, y);
        touchX_ = x;
        touchY_ = y;
        touchPending_ = true;
        return;
      }
      case ScriptCommand::Kind::Key:
        if (!host_->key(cmd.text, &why)) fail(cmd.line, why.empty() ? "key not handled" : why);
        break;
      case ScriptCommand::Kind::Type:
        if (!host_->type(cmd.text, &why)) fail(cmd.line, why.empty() ? "nowhere to type" : why);
        break;
      case ScriptCommand::Kind::Screenshot:
        // The shot is of this frame: later lines (a tap's press, a key) wait for the next
        // one, or the picture would show what they did, such as a button held down.
        host_->screenshot(cmd.text, cmd.line);
        return;
    }
  }
}

}  // namespace engine
