#pragma once
// A real PostgreSQL and Redis for the tests that need them: those that ctest started for the
// whole run (QUARRIMO_TEST_SERVICES names their folder), or else started by scripts/services
// from a temporary folder on first use and stopped when the test process ends. A test gets a
// database of its own, so tests sharing one server never see each other's rows.

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

#ifndef QUARRIMO_SCRIPTS_DIR
#error "QUARRIMO_SCRIPTS_DIR names the scripts folder"
#endif

namespace quarrimo::servertest {

// Part of the names of this process's folders and databases (and so of its Redis prefixes):
// pids repeat within one run of the suite, and what an earlier process left under a name must
// never be taken for this one's.
inline const std::string& processTag() {
  static const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}() % 1000000);
  return tag;
}

class TestServices {
 public:
  static TestServices& instance() {
    static TestServices services;
    return services;
  }

  const std::string& postgresUrl() { return url("POSTGRES_URL"); }
  const std::string& redisUrl() { return url("REDIS_URL"); }
  const std::filesystem::path& dir() { return dir_; }

  // A new empty database on the shared server; its URL.
  std::string freshDatabase() {
    static int counter = 0;
    std::string name = "t" + processTag() + "_" + std::to_string(counter++);
    PGconn* conn = PQconnectdb(postgresUrl().c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    auto base = postgresUrl();
    return base.substr(0, base.rfind('/') + 1) + name;
  }

  // Runs one statement as the database owner; false and the reason on failure.
  static bool exec(const std::string& url, const std::string& sql, std::string* error = nullptr) {
    PGconn* conn = PQconnectdb(url.c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    auto status = PQresultStatus(r);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && error) *error = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    return ok;
  }

  ~TestServices() {
    if (shared_) return;
    if (started_) run("stop " + dir_.string());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  TestServices() {
    if (const char* shared = std::getenv("QUARRIMO_TEST_SERVICES");
        shared && std::filesystem::exists(std::filesystem::path(shared) / "urls.env")) {
      dir_ = shared;
      readUrls();
      shared_ = true;
      return;
    }
    char pattern[] = "/tmp/quarrimo_services_XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }

  const std::string& url(const std::string& key) {
    if (!started_ && !shared_) start();
    auto it = urls_.find(key);
    if (it == urls_.end()) throw std::runtime_error("scripts/services did not start " + key);
    return it->second;
  }

  void start() {
    started_ = true;
    run("start " + dir_.string());
    readUrls();
  }

  void readUrls() {
    std::ifstream in(dir_ / "urls.env");
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) urls_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }

  static void run(const std::string& args) {
    std::string cmd = std::string(QUARRIMO_SCRIPTS_DIR) + "/services " + args + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: scripts/services " + args);
  }

  std::filesystem::path dir_;
  bool started_ = false;
  bool shared_ = false;
  std::map<std::string, std::string> urls_;
};

// A Redis or a PostgreSQL of one test's own, for a test that flushes it, cuts its
// connections or restarts it (the shared ones serve tests running at the same time).
class PrivateService {
 public:
  // `what`: "redis" or "postgres".
  explicit PrivateService(const std::string& what) {
    char pattern[] = "/tmp/quarrimo_private_XXXXXX";
    dir_ = ::mkdtemp(pattern);
    run("start " + dir_.string() + " " + what);
    std::ifstream in(dir_ / "urls.env");
    std::string line;
    while (std::getline(in, line))
      if (auto eq = line.find('='); eq != std::string::npos) url_ = line.substr(eq + 1);
  }
  // A fast shutdown and a start again on the same port.
  void restartPostgres() { run("restart-postgres " + dir_.string()); }
  ~PrivateService() {
    try {
      run("stop " + dir_.string());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& url() const { return url_; }

 private:
  static void run(const std::string& args) {
    std::string cmd = std::string(QUARRIMO_SCRIPTS_DIR) + "/services " + args + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: scripts/services " + args);
  }
  std::filesystem::path dir_;
  std::string url_;
};

}  // namespace quarrimo::servertest
