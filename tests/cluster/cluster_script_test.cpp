// scripts/cluster itself, as someone at a terminal runs it: it prints an address that answers,
// carries on when one gameserver is killed, and Ctrl-C (SIGINT to its whole process group)
// leaves nothing running and no folder behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/cluster/cluster.hpp"

#ifndef QUARRIMO_SCRIPTS_DIR
#error "QUARRIMO_SCRIPTS_DIR names the scripts folder"
#endif

namespace quarrimo::servertest {
namespace {

namespace fs = std::filesystem;

// Running, not only waiting to be reaped (PostgreSQL and Redis run apart from the script, and
// whoever reaps them may take a moment).
bool alive(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Processes whose working folder is inside `dir`: PostgreSQL's and Redis's run there.
std::vector<pid_t> workingIn(const fs::path& dir) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path cwd = fs::read_symlink(e.path() / "cwd", ec);
    if (ec) continue;
    if (cwd.string().rfind(dir.string(), 0) == 0) found.push_back(std::stoi(name));
  }
  return found;
}

// The script in a process group of its own, as a shell starts a job in the foreground.
class ScriptRun {
 public:
  ScriptRun(const std::vector<std::string>& args, const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    // A terminal's Ctrl-C reaches a foreground job whatever its parent ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = {"QUARRIMO_BUILD=" + fs::path(GAMESERVER_PATH).parent_path().string()};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // A test that failed half-way still lets the script stop what it started.
  ~ScriptRun() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    if (!waitFor([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 20000)) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Ctrl-C: SIGINT to every process of the group; the exit status (-1: not by itself).
  int interrupt(int timeoutMs) {
    ::kill(-pid_, SIGINT);
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

struct Case {
  const char* name;
  std::vector<std::string> flags;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ClusterScript : public ::testing::TestWithParam<Case> {};

TEST_P(ClusterScript, AnswersOutlivesAKilledProcessAndCtrlCLeavesNothing) {
  const Case& c = GetParam();
  const fs::path out = fs::temp_directory_path() / ("cluster_script_" + std::to_string(::getpid()) + c.name + ".out");
  std::vector<std::string> args = {std::string(QUARRIMO_SCRIPTS_DIR) + "/cluster", "3", "--no-build"};
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  ScriptRun run(args, out);

  std::smatch m;
  std::string text;
  const std::regex ready(R"(listening on 127\.0\.0\.1:(\d+)[\s\S]*pids ([\d ]+)(?: \(haproxy (\d+)\))?; logs in (\S+))");
  ASSERT_TRUE(waitFor(
      [&] {
        text = readFile(out);
        return std::regex_search(text, m, ready);
      },
      60000))
      << text;
  const auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
  std::vector<pid_t> servers;
  {
    std::istringstream in(m[2].str());
    for (pid_t p; in >> p;) servers.push_back(p);
  }
  ASSERT_EQ(servers.size(), 3u) << text;
  const pid_t proxy = m[3].matched ? std::stoi(m[3]) : 0;
  EXPECT_EQ(proxy != 0, !c.flags.empty()) << text;
  const fs::path dir = m[4].str();
  ASSERT_TRUE(fs::exists(dir / "redis.pid")) << text;
  std::vector<pid_t> services = workingIn(dir);
  EXPECT_GE(services.size(), 2u) << "PostgreSQL and Redis run in " << dir;

  EXPECT_TRUE(answers(port));
  Account ann = makeAccount(port, "amber otter", "pw-ann");
  EXPECT_NE(ann.uid, 0);

  // One process dies; the address answers on, and the script says which one ended.
  ::kill(servers[1], SIGKILL);
  EXPECT_TRUE(waitFor([&] { return readFile(out).find("has ended") != std::string::npos; }, 5000)) << readFile(out);
  for (int i = 0; i < 10; ++i) {
    json list = get(port, "/dezedoviror/friend/list/" + std::to_string(ann.uid) + ann.auth());
    EXPECT_EQ(list.value("status", 0), 200) << "request " << i << ": " << list;
  }

  EXPECT_EQ(run.interrupt(30000), 130) << readFile(out);
  std::set<pid_t> left;
  for (const std::vector<pid_t>* group : {&servers, &services})
    for (pid_t p : *group)
      if (alive(p)) left.insert(p);
  if (proxy && alive(proxy)) left.insert(proxy);
  for (pid_t p : workingIn(dir))
    if (alive(p)) left.insert(p);
  std::string named;
  for (pid_t p : left) {
    std::string cmd = readFile("/proc/" + std::to_string(p) + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    named += std::to_string(p) + " " + cmd + "\n";
  }
  EXPECT_TRUE(left.empty()) << "left running:\n" << named << readFile(out);
  EXPECT_FALSE(fs::exists(dir)) << dir;
  EXPECT_FALSE(answers(port));
  if (!::testing::Test::HasFailure()) fs::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Fronts, ClusterScript,
                         ::testing::Values(Case{"OnOneSharedPort", {}}, Case{"BehindHAProxy", {"--haproxy"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarrimo::servertest
