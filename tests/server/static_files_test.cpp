// gameserver --web: the files of one folder beside the routes, and nothing outside it.
#include <utility>  // before Asio: std::exchange in awaitable.hpp with g++ 12

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/http/http_server.hpp"
#include "server/http/router.hpp"
#include "server/http/static_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using quarrimo::server::StaticFiles;

// The stream is a temporary, so the file is flushed and closed before the caller goes on. An
// existing file is truncated, which is how a later test replaces a page.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// site/ holds the page; secret.txt beside it must never be served.
struct Site : ::testing::Test {
  // The process id keeps two test programs running at once apart. Tests within one process share
  // this path, so SetUp and TearDown have to clear it between them.
  fs::path base = fs::temp_directory_path() / ("static_files_test_" + std::to_string(::getpid()));
  fs::path site = base / "site";
  void SetUp() override {
    // A run that was cut short may have left its files, and create_symlink below throws when the
    // name of the link is taken.
    fs::remove_all(base);
    write(site / "index.html", "<html>page</html>");
    // The length is given because the first byte is zero: built from the bare literal, the string
    // would be empty instead of 8 bytes long.
    write(site / "game.wasm", std::string("\0asm\1\0\0\0", 8));
    write(site / "game.js", "var x;");
    write(site / "sub" / "index.html", "sub page");
    write(site / ".hidden", "hidden");
    write(base / "secret.txt", "secret");
    fs::create_symlink(base / "secret.txt", site / "link.txt");
    fs::create_symlink(site / "game.js", site / "alias.js");
  }
  void TearDown() override { fs::remove_all(base); }
};

TEST_F(Site, ServesFilesOfTheFolderOnlyWithTheirTypes) {
  StaticFiles files(site);
  ASSERT_TRUE(files.ok());
  struct Case {
    // Path parts already split and decoded, as find takes them. An empty list means the folder
    // itself and gets its index.html, as "sub" gets its own.
    std::vector<std::string> segments;
    const char* body;  // nullptr: not served
    const char* type;
  };
  // In the row with the zero byte the length of 8 keeps that byte in the name; without it the row
  // would ask for plain game.js, which is served.
  const Case cases[] = {
      {{}, "<html>page</html>", "text/html; charset=utf-8"},
      {{"index.html"}, "<html>page</html>", "text/html; charset=utf-8"},
      {{"game.js"}, "var x;", "text/javascript; charset=utf-8"},
      {{"alias.js"}, "var x;", "text/javascript; charset=utf-8"},  // a link that stays inside
      {{"sub"}, "sub page", "text/html; charset=utf-8"},
      {{"missing.js"}, nullptr, nullptr},
      {{".."}, nullptr, nullptr},
      {{"..", "secret.txt"}, nullptr, nullptr},
      {{"sub", "..", "..", "secret.txt"}, nullptr, nullptr},
      {{"../secret.txt"}, nullptr, nullptr},  // an encoded "/" inside one segment
      {{"..\\secret.txt"}, nullptr, nullptr},
      {{"link.txt"}, nullptr, nullptr},  // a link that leads out
      {{".hidden"}, nullptr, nullptr},
      {{std::string("game.js\0", 8)}, nullptr, nullptr},
      {{""}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& s : c.segments) name += "/" + s;
    SCOPED_TRACE(name);
    auto file = files.find(c.segments);
    if (!c.body) {
      EXPECT_FALSE(file);
      continue;
    }
    // A missing file ends the whole test here, since the checks below dereference it.
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, c.body);
    EXPECT_EQ(file->contentType, c.type);
  }
  EXPECT_EQ(files.find({"game.wasm"})->body.size(), 8u);
  // The type follows from the name alone: none of these three files exists in the folder, and
  // capital letters in the ending make no difference.
  EXPECT_EQ(quarrimo::server::contentTypeFor("quarrimo.wasm"), "application/wasm");
  EXPECT_EQ(quarrimo::server::contentTypeFor("quarrimo.data"), "application/octet-stream");
  EXPECT_EQ(quarrimo::server::contentTypeFor("LOGO.PNG"), "image/png");
  EXPECT_FALSE(StaticFiles(base / "no-such-folder").ok());
}

TEST_F(Site, ACurrentCopyIsAnsweredWithNotModifiedAndAChangedFileIsSentAgain) {
  StaticFiles files(site);
  auto first = files.find({"game.js"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cacheControl, "no-cache");
  ASSERT_FALSE(first->etag.empty());
  auto again = files.find({"game.js"}, first->etag);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());

  // The same StaticFiles object is asked again, so a body kept from the first call would show. The
  // text also grows from 6 to 16 bytes, a difference that does not depend on the resolution of
  // file times.
  write(site / "game.js", "var changed = 1;");
  auto changed = files.find({"game.js"}, first->etag);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, "var changed = 1;");
  EXPECT_NE(changed->etag, first->etag);
}

// Through a real listener: files come with their headers; every other path still reaches the
// route table, and a POST is never a file request.
TEST_F(Site, TheListenerServesFilesBesideTheRoutes) {
  asio::io_context io;
  quarrimo::server::Router router;
  router.addSync("*", "api/ping", [](const quarrimo::server::Request&) {
    return quarrimo::server::Reply{{"status", 200}, {"pong", true}};
  });
  // This route shares its path with a file on purpose: the flag in its reply tells which of the
  // two answered.
  router.addSync("*", "index.html", [](const quarrimo::server::Request&) {
    return quarrimo::server::Reply{{"status", 200}, {"route", true}};
  });
  quarrimo::server::HttpLimits limits;
  limits.logRequests = false;
  quarrimo::server::HttpServer server(io, router, limits);
  server.serveFiles(std::make_shared<StaticFiles>(site));
  std::string error;
  // Port 0 lets the system pick a free port, so the number can be read only after listen.
  ASSERT_TRUE(server.listen("127.0.0.1", 0, error)) << error;
  const auto port = server.port();
  std::thread thread([&] { io.run(); });

  auto fetch = [&](http::verb verb, const std::string& target) {
    // Each call makes its own connection with blocking operations, so this context needs no run().
    asio::io_context cio;
    beast::tcp_stream stream(cio);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
  };
  auto page = fetch(http::verb::get, "/");
  EXPECT_EQ(page.result_int(), 200u);
  EXPECT_EQ(page.body(), "<html>page</html>");
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(page[http::field::cache_control], "no-cache");
  EXPECT_FALSE(page[http::field::etag].empty());

  auto wasm = fetch(http::verb::get, "/game.wasm");
  EXPECT_EQ(wasm[http::field::content_type], "application/wasm");
  EXPECT_EQ(wasm.body().size(), 8u);

  auto api = fetch(http::verb::get, "/api/ping");
  EXPECT_NE(api.body().find("\"pong\":true"), std::string::npos);
  EXPECT_EQ(api[http::field::content_type], "application/json");
  // The client sends the encoded dots unchanged, so decoding and refusing them falls to the
  // server.
  auto outside = fetch(http::verb::get, "/%2e%2e/secret.txt");
  EXPECT_EQ(outside.body().find("secret"), std::string::npos);
  auto post = fetch(http::verb::post, "/index.html");
  EXPECT_NE(post.body().find("\"route\":true"), std::string::npos);

  // The server belongs to its event thread: stopping it from here raced with that thread.
  asio::post(io, [&] {
    server.stop();
    io.stop();
  });
  // The thread uses io and the server by reference, so it has to end before they are destroyed.
  // Only EXPECTs stand between its start and this join: an early return would destroy a joinable
  // thread, which terminates the program.
  thread.join();
}

}  // namespace
