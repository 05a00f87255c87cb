#pragma once
// What the kernel says a process has used, read from /proc, for the benchmarks' CPU figures.

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace quarrimo::bench {

// User and system CPU seconds of one process.
struct CpuTime {
  double user = 0, system = 0;
  double total() const { return user + system; }
};

inline CpuTime cpuTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  auto close = s.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  auto tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tick, static_cast<double>(stime) / tick};
}

}  // namespace quarrimo::bench
