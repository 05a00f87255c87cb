// The executable under the attacks that need a whole process: its descriptor limit.
#include "tests/e2e_server/server_process.hpp"
#include "tests/server/raw_http.hpp"

namespace quarrimo::servertest {
namespace {

using namespace std::chrono_literals;

class ServerUnderAttack : public ::testing::Test {
 protected:
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("gameserver_attack_" + std::to_string(::getpid()));
  std::filesystem::path config = dir / "server.json";
  std::filesystem::path db = dir / "social.db";

  void SetUp() override {
    std::filesystem::create_directories(dir);
    std::ofstream(config) << testConfig().dump();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

// Callers that open connections and send nothing cannot take every descriptor: each address
// holds a bounded share, and when all are taken the biggest holder gives one up.
TEST_F(ServerUnderAttack, ConnectionHoardersLeaveRoomForAChild) {
  ServerProcess server(config, db, 256);
  std::vector<RawConnection> held;
  for (int address = 2; address <= 9; ++address) {
    std::string from = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 60; ++i) held.emplace_back(server.port(), from.c_str());
  }
  // Give the server time to take every one of them off the listen queue.
  std::this_thread::sleep_for(300ms);

  RawConnection child(server.port());
  ASSERT_TRUE(child.connected());
  child.send("GET /dezedoviror/game HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string reply = child.receive(5s);
  EXPECT_EQ(RawConnection::statusOf(reply), 200) << reply;
  EXPECT_NE(reply.find("\"status\":200"), std::string::npos) << reply;
}

}  // namespace
}  // namespace quarrimo::servertest
