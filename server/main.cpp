// gameserver --config FILE [--port P] [--db FILE | --postgres URL] [--redis URL] [--web DIR]
//            [--trusted-proxies A,B]
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "server/app/game_server.hpp"
#include "server/social/social_store.hpp"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: gameserver --config FILE [--port P] [--db FILE | --postgres URL] [--redis URL] [--web DIR]\n"
               "                  [--trusted-proxies A,B]\n"
               "  --port 0 (the default) picks a free port; the first line on stdout names it.\n"
               "  --db defaults to gameserver.db in the user's data folder\n"
               "       ($XDG_DATA_HOME/quarrimo, else ~/.local/share/quarrimo).\n"
               "  --postgres keeps accounts, friends and news in PostgreSQL instead\n"
               "             (postgresql://user@host:port/database).\n"
               "  --redis keeps the channels in Redis (redis://host:port), shared by every\n"
               "          process started so, which may then all listen on the same port.\n"
               "  --web DIR also serves the files of DIR (the browser build of the game) at /.\n"
               "  --trusted-proxies the proxies (IP addresses) whose X-Forwarded-For names the\n"
               "                    caller; replaces the configuration's \"trusted_proxies\".\n");
}

// Every player holds a connection or two: allow as many descriptors as the system lets us.
void raiseFileLimit() {
  rlimit lim{};
  // Raises the soft limit to the hard one, which a process may do without privileges. If it fails,
  // the server runs on with the limit it had.
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// Where a database of no --db goes: the user's data folder, never the checkout the config file
// may sit in. Empty when there is no home to put it in.
std::string defaultDatabase(std::string& error) {
  namespace fs = std::filesystem;
  fs::path base;
  // A variable that is set but empty counts as unset. With only HOME=/home/u the result is
  // /home/u/.local/share/quarrimo/gameserver.db.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / ".local" / "share";
  else {
    error = "no HOME to keep the database in; give --db FILE";
    return {};
  }
  const fs::path folder = base / "quarrimo";
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot make " + folder.string() + ": " + ec.message();
    return {};
  }
  // Replaces the mode with owner-only access, also on a folder from an earlier run, since the
  // database holds the accounts.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return (folder / "gameserver.db").string();
}

}  // namespace

// Reads the options, loads the configuration, picks the database, then starts the server and runs
// it until a signal. The exit code is 2 for a command line it cannot use, 1 when the
// configuration, the data folder, the web folder or the start fails, and 0 after a shutdown or
// --help.
int main(int argc, char** argv) {
  std::string configPath, dbPath, postgresUrl, redisUrl, webDir, trustedProxies;
  bool proxiesGiven = false;
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read the value
    // as an option. A missing value ends the process here.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      char* end = nullptr;
      std::string v = value();
      port = std::strtol(v.c_str(), &end, 10);
      // The end pointer catches trailing text such as "80x". An empty value leaves it at the
      // terminator, so it needs its own test. A number too large for long comes back as LONG_MAX
      // and fails the range check.
      if (v.empty() || *end || port < 0 || port > 65535) {
        std::fprintf(stderr, "gameserver: bad port %s\n", v.c_str());
        return 2;
      }
    } else if (arg == "--db") {
      dbPath = value();
    } else if (arg == "--postgres") {
      postgresUrl = value();
      if (!quarrimo::server::isPostgresUrl(postgresUrl)) {
        std::fprintf(stderr, "gameserver: --postgres wants a postgresql:// URL\n");
        return 2;
      }
    } else if (arg == "--redis") {
      redisUrl = value();
    } else if (arg == "--config") {
      configPath = value();
    } else if (arg == "--web") {
      webDir = value();
    } else if (arg == "--trusted-proxies") {
      trustedProxies = value();
      // Tells an empty list given on the command line from no option at all; both leave the string
      // empty, but only the first replaces the configured proxies.
      proxiesGiven = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }
  if (configPath.empty()) {
    usage();
    return 2;
  }
  std::string error;
  auto config = quarrimo::server::Config::load(configPath, error);
  if (!config) {
    std::fprintf(stderr, "gameserver: %s\n", error.c_str());
    return 1;
  }
  if (proxiesGiven && !config->setTrustedProxies(trustedProxies, error)) {
    std::fprintf(stderr, "gameserver: --trusted-proxies: %s\n", error.c_str());
    return 2;
  }
  // Has to come before the default is filled in below, while a non-empty dbPath still means that
  // --db was given.
  if (!postgresUrl.empty() && !dbPath.empty()) {
    std::fprintf(stderr, "gameserver: --db and --postgres name two stores; give one\n");
    return 2;
  }
  // From here on dbPath holds either a file path or a PostgreSQL URL, and start receives both
  // through the same parameter.
  if (!postgresUrl.empty())
    dbPath = postgresUrl;
  else if (dbPath.empty()) {
    dbPath = defaultDatabase(error);
    if (dbPath.empty()) {
      std::fprintf(stderr, "gameserver: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "gameserver: database %s\n", dbPath.c_str());
  }
  // Done before the server opens its sockets, so that the higher limit is there when players
  // connect.
  raiseFileLimit();

  // The hint 1 tells Asio that one thread runs this context, as the loop below does. It is
  // declared before the server and the signal set, which use it, and so is destroyed after them.
  boost::asio::io_context io(1);
  quarrimo::server::GameServer server(io, *config);
  // Redis and the web folder are set up before start, so that the server has them when it begins
  // to listen.
  if (!redisUrl.empty()) server.useRedis(redisUrl);
  if (!webDir.empty() && !server.serveWeb(webDir)) {
    std::fprintf(stderr, "gameserver: --web %s is not a folder\n", webDir.c_str());
    return 1;
  }
  if (!server.start(dbPath, static_cast<std::uint16_t>(port), error)) {
    std::fprintf(stderr, "gameserver: %s\n", error.c_str());
    return 1;
  }
  // Prints the port the server reports, not the one asked for, which may be 0.
  std::printf("listening on %s:%u\n", config->host.c_str(), server.port());
  // Output to a pipe is buffered in blocks; without the flush, a program that started this one and
  // waits for the port might not see the line.
  std::fflush(stdout);

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // Asio delivers the signal as an ordinary handler inside io.run, not in signal context, so
  // printing and shutting down are allowed here.
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    std::fprintf(stderr, "gameserver: shutting down\n");
    server.shutdown();
  });
  // A failure inside a completion handler must not take every player's game down with it.
  while (true) {
    try {
      // An exception from a handler does not stop the context, so run can be called again without
      // a restart and takes up the remaining handlers. A normal return means the work has run out
      // or the context was stopped, and ends the loop.
      io.run();
      break;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gameserver: %s (serving on)\n", e.what());
    }
  }
  // Comes after the loop, when no handler runs any more that could still use the social store.
  server.social().shutdown();
  return 0;
}
