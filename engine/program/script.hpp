#pragma once
// Scripts that drive a run, one command a line, carried out in order on the game clock:
//
//   wait MS            let MS milliseconds of game time pass
//   tap ID             touch the topmost visible object with this id at the centre of its bounds
//   tap "TEXT"         the same for the topmost visible text that reads TEXT
//   tap id "ID"        tap ID when the id holds spaces
//   touch X Y          touch at a point of the logical screen
//   key NAME           press and release a key ("back", "volumeUp", ...)
//   type TEXT          type TEXT (the rest of the line, or a quoted string) into the focused field
//   screenshot FILE    write a PNG of the frame
//   # a comment; blank lines are ignored
//
// A tap is a real touch: "began" in one frame and "ended" in the next, through normal hit
// testing. A line that cannot be carried out is reported and the run's exit status is non-zero.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct ScriptCommand {
  enum class Kind { Wait, TapId, TapText, Touch, Key, Type, Screenshot };
  Kind kind = Kind::Wait;
  int line = 0;         // 1-based line in the script
  int64_t ms = 0;       // Wait
  std::string text;     // TapId, TapText, Key, Type, Screenshot
  double x = 0, y = 0;  // Touch
};

struct Script {
  std::vector<ScriptCommand> commands;
};

// Parses the whole text; every malformed line adds one message ("line N: ...") to *errors.
// True when there were none.
bool parseScript(const std::string& text, Script& out, std::vector<std::string>* errors);
bool loadScript(const std::string& file, Script& out, std::vector<std::string>* errors);

// What a script acts on: the program implements it on the live runtime, tests on a fake.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Where to touch the topmost visible object with this id / text; false and *why if none.
  // Points are logical (the 320 x 480 screen).
  virtual bool locateId(const std::string& id, double& x, double& y, std::string* why) = 0;
  virtual bool locateText(const std::string& text, double& x, double& y, std::string* why) = 0;
  enum class Phase { Began, Ended };
  virtual void touch(Phase phase, double x, double y) = 0;
  virtual bool key(const std::string& name, std::string* why) = 0;  // down and up
  virtual bool type(const std::string& text, std::string* why) = 0;
  // Written once the current frame is drawn; the host reports a failure through fail().
  virtual void screenshot(const std::string& file, int line) = 0;
};

// Steps a script once per frame, before the frame's input is handled.
class ScriptRunner {
 public:
  ScriptRunner(Script script, ScriptHost& host) : script_(std::move(script)), host_(&host) {}

  // Carries out every command due at game time nowMs.
  void update(int64_t nowMs);
  bool done() const { return next_ >= script_.commands.size() && !touchPending_ && !waiting_; }
  void fail(int line, const std::string& why);
  const std::vector<std::string>& failures() const { return failures_; }
  bool failed() const { return !failures_.empty(); }

 private:
  Script script_;
  ScriptHost* host_;
  size_t next_ = 0;
  bool waiting_ = false;
  int64_t waitUntil_ = 0;
  bool touchPending_ = false;  // "ended" goes out in the next frame
  double touchX_ = 0, touchY_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace engine
