// quarrimo_bot --port P [--host H] [--secret S] [--size 4|6] [--bots N] [--seconds T]
// Signs N guests in and lets them play real games on the server until T seconds have passed.
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "tools/bot/bot.hpp"

int main(int argc, char** argv) {
  quarrimo::bot::BotOptions options;
  int bots = 2;
  int seconds = 60;
  // Arguments are read as name and value pairs. With "--port 9000" argc is 3, so i = 1 is handled
  // and i = 3 ends the loop; a last name without a value is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--port")
      options.port = static_cast<std::uint16_t>(std::atoi(v.c_str()));
    else if (k == "--host")
      options.host = v;
    else if (k == "--secret")
      options.secret = v;
    else if (k == "--size")
      options.size = std::atoi(v.c_str());
    else if (k == "--bots")
      bots = std::atoi(v.c_str());
    else if (k == "--seconds")
      seconds = std::atoi(v.c_str());
    else if (k == "--room")
      options.room = v;
    else if (k == "--think-ms")
      options.thinkMs = std::atoi(v.c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  // A port value that is not a number ends here as well, since atoi gives 0 for it.
  if (options.port == 0) {
    std::fprintf(stderr,
                 "usage: quarrimo_bot --port P [--host H] [--secret S] [--size 4|6] "
                 "[--bots N] [--seconds T] [--room NAME] [--think-ms MS]\n");
    return 2;
  }
  boost::asio::io_context io;
  std::vector<std::shared_ptr<quarrimo::bot::Bot>> all;
  for (int i = 0; i < bots; ++i) {
    // Each bot gets its own number, 1000 and 1001 with the default two.
    auto bot = std::make_shared<quarrimo::bot::Bot>(io, options, 1000 + i);
    bot->start();
    all.push_back(bot);
  }
  // Handlers on io run only inside run_for, on this thread, so the loop below reads the bots while
  // none is running.
  io.run_for(std::chrono::seconds(seconds));
  for (auto& b : all) {
    std::printf("bot %lld in %s: %d games ended, %d of %d matches accepted%s%s\n", static_cast<long long>(b->uid()),
                b->room().c_str(), b->gamesEnded(), b->matchesAccepted(), b->matchesSent(),
                b->error().empty() ? "" : ", error: ", b->error().c_str());
    b->leave();
  }
  // Work that leave() queues on io needs io to run again. A first run that ended on its time limit
  // leaves the context unstopped, so no restart() is needed.
  io.run_for(std::chrono::milliseconds(500));
  return 0;
}
