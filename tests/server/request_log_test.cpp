/*
 * Runs one client's requests against a server with request logging on, captures stderr, and checks
 * that the log names the requests but holds none of the secret values they carried. Those values
 * travel in bodies, in a path and as session credentials.
 */
#include "tests/server/test_support.hpp"

namespace quarrimo::servertest {
namespace {

TEST(RequestLog, HoldsNoPasswordSessionDeviceIdOrSecret) {
  json config = testConfig();
  config["log_requests"] = true;
  ::testing::internal::CaptureStderr();
  // Declared outside the block because both are needed after the server is gone.
  std::string sid, log;
  {
    InProcessServer server(config);
    const auto port = server.port();
    json reg = post(port, "/dezedoviror/register",
                    {{"data",
                      {{"avatar_name", "lucky lamb"},
                       {"avatar_id", 1},
                       {"background_id", 1},
                       {"user_status", "GUEST"},
                       {"device_id", "device-77x"},
                       {"password", "device-77x"}}}});
    ASSERT_EQ(reg.value("status", 0), 200);
    json login =
        post(port, "/dezedoviror/login", {{"data", {{"avatar_name", "lucky lamb"}, {"password", "device-77x"}}}});
    Account a{login["data"]["user_id"], login["sid"]};
    sid = a.sid;
    get(port, "/dezedoviror/user/device/device-77x");
    post(port, "/dezedoviror/user/modify" + a.auth(),
         {{"data", {{"password", "NewPassw0rd"}, {"old_password", "device-77x"}}}});
    publish(port, a, "log-chan", json{{"origin", a.uid}, {"dest", "clients"}, {"cmd", "note"}});
    subscribe(port, a, "log-chan", "0");
    // The server is stopped and destroyed before the capture is read, so nothing it writes can
    // come too late to be searched.
    server.stop();
  }
  log = ::testing::internal::GetCapturedStderr();
  // Without these two checks an empty log would pass the search below.
  ASSERT_NE(log.find("/dezedoviror/login"), std::string::npos) << "the log is written: " << log;
  ASSERT_NE(log.find("/pubsub/publish/moxel/log"), std::string::npos) << log;
  for (const std::string& secret : {std::string("device-77x"), std::string("NewPassw0rd"), sid, std::string(kSecret)})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
}

}  // namespace
}  // namespace quarrimo::servertest
