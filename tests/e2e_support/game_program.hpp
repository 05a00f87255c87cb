#pragma once
// The real game program (`quarrimo --headless`) as a child process, driven by a script: what
// every end-to-end test that plays through the shipped binary shares.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarrimo::testing {

std::string fileText(const std::string& path);
// How many times the regular expression `pattern` occurs in `text`.
std::size_t countMatches(const std::string& text, const std::string& pattern);

// The gameserver configuration the end-to-end tests start from: the game the client asks
// for, quick password hashing and every request logged.
nlohmann::json e2eServerConfig(const std::string& secret);

struct GameRun {
  int status = -1;     // the exit status, or -1 when it had to be killed
  std::string errors;  // what it wrote to standard error
};

// One run of the game program; standard output is dropped, standard error kept in a file.
class GameProcess {
 public:
  GameProcess(const std::vector<std::string>& args, std::string errFile);
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess();  // kills it if it still runs

  bool running();
  // What it wrote to standard error so far.
  std::string errors() const { return fileText(errFile_); }
  // Waits for its end; killed after `timeout`.
  GameRun wait(std::chrono::seconds timeout);
  // SIGTERM: the program quits as a closed window makes it (wait() then reports its end).
  void quit();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string errFile_;
};

// Runs the game program to its end.
GameRun runGame(const std::vector<std::string>& args, const std::string& errFile, int timeoutSeconds);

// Devices of the game program against one game server: each device is a documents folder of
// its own under a temporary folder, which holds the scripts, logs and screenshots too and is
// removed afterwards unless the test failed or QUARRIMO_E2E_KEEP=1.
class HeadlessDevices {
 public:
  // `tag` names the temporary folder; `server` is "HOST:PORT".
  HeadlessDevices(const std::string& tag, std::string server, std::string secret);
  HeadlessDevices(const HeadlessDevices&) = delete;
  HeadlessDevices& operator=(const HeadlessDevices&) = delete;
  ~HeadlessDevices();

  const std::string& dir() const { return dir_; }
  std::string documents(const std::string& device) const { return dir_ + "/" + device; }
  // The command line of a headless, muted run of `device` with the script `name`.script (written
  // here); `settings` are laid over the server's address and secret as further --set values.
  std::vector<std::string> arguments(const std::string& device, const std::string& name, const std::string& script,
                                     const std::vector<std::string>& settings = {}) const;
  std::string errFile(const std::string& name) const { return dir_ + "/" + name + ".err"; }
  // Plays the script to its end.
  GameRun play(const std::string& device, const std::string& name, const std::string& script, int timeoutSeconds = 120,
               const std::vector<std::string>& settings = {}) const;
  // The device's settings file.
  nlohmann::json settingsOf(const std::string& device) const;
  // A script line that saves the screen as `name`.png in the folder.
  std::string shot(const std::string& name) const { return "screenshot " + dir_ + "/" + name + ".png\n"; }

 private:
  std::string dir_;
  std::string server_;
  std::string secret_;
};

}  // namespace quarrimo::testing
