#pragma once
// Starts the real gameserver on a free loopback port with its own temporary folder (config
// and database) and stops it again.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace quarrimo::testing {

class ServerProcess {
 public:
  // Empty when the server started; otherwise why it did not.
  std::string start(const nlohmann::json& config) {
    if (!std::filesystem::exists(GAMESERVER_PATH)) return std::string("no gameserver at ") + GAMESERVER_PATH;
    char tmpl[] = "/tmp/quarrimo-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) return "cannot make a temporary folder";
    dir_ = tmpl;
    std::ofstream(dir_ + "/server.json") << config.dump(2);
    return launch("0");
  }

  // Stops the server and starts it again on the same port with the same database, as a
  // deployment restart does. Empty when it is up again.
  std::string restart() {
    stop();
    const std::string port = address_.substr(address_.rfind(':') + 1);
    return launch(port);
  }

  ~ServerProcess() {
    stop();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

 private:
  std::string launch(const std::string& port) {
    const std::string configPath = dir_ + "/server.json";
    const std::string outPath = dir_ + "/stdout.txt";
    const std::string errPath = dir_ + "/stderr.txt";
    // A restart must not read the last run's port line before the new server has written its own.
    std::error_code ec;
    std::filesystem::remove(outPath, ec);
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(out, 1);
      dup2(err, 2);
      const std::string db = dir_ + "/gameserver.db";
      execl(GAMESERVER_PATH, GAMESERVER_PATH, "--port", port.c_str(), "--db", db.c_str(), "--config",
            configPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The first line names the port: "listening on 127.0.0.1:PORT".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    const std::regex line(R"(listening on ([0-9.]+):([0-9]+))");
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(outPath);
      std::string first;
      if (std::getline(in, first)) {
        std::smatch m;
        if (std::regex_search(first, m, line)) {
          address_ = m[1].str() + ":" + m[2].str();
          return {};
        }
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "gameserver exited at start: " + readFile(errPath);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "gameserver did not report its port: " + readFile(errPath);
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 public:
  // "127.0.0.1:PORT"
  const std::string& address() const { return address_; }
  std::string log() const { return readFile(dir_ + "/stderr.txt"); }

 private:
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  pid_t pid_ = -1;
  std::string dir_;
  std::string address_;
};

}  // namespace quarrimo::testing
