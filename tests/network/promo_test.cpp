/*
 * Checks the start of analytics and the one-time install report for different kinds of device. The
 * analytics tests feed a configuration and a device description to TandrelAnalytics and read what
 * a recording service received. The install tests send through the fake HTTP service of NetLoop
 * and share one file store between trackers, so a new tracker plays the part of the next program
 * start. A reply takes effect in the following frame, when the install record is written.
 */
#include <gtest/gtest.h>

#include "engine/platform/digest.hpp"
#include "src/promo/analytics.hpp"
#include "src/promo/installTracking.hpp"
#include "tests/network/net_fixture.hpp"

namespace quarrimo {
namespace {

using engine::DeviceInfo;
using engine::Json;
using testing::NetLoop;

// Describes a device by the values the tests vary; version and device id are fixed, because the
// signature and the request body are compared with them.
DeviceInfo device(std::string env, std::string platform, std::string model, double scale = 1.0) {
  DeviceInfo d;
  d.environment = std::move(env);
  d.platformName = std::move(platform);
  d.platformVersion = "5.1.1";
  d.model = std::move(model);
  d.deviceId = "dev-1";
  d.contentScale = scale;
  return d;
}

TEST(TandrelAnalytics, PicksTheKeyOfThisKindOfDevice) {
  Json app = {{"analytics",
               {{"flurry",
                 {{"simulator", "SIMKEY00000000000000"},
                  {"iphone", "IOSKEY00000000000000"},
                  {"android", "ANDKEY00000000000000"}}}}}};
  // The simulator key wins over the platform: an Android simulator gets SIMKEY and not ANDKEY. An
  // iPad and an iPhone share the iPhone key.
  struct Case {
    DeviceInfo d;
    std::string key;
  } cases[] = {
      {device("simulator", "Android", "Galaxy Tab"), "SIMKEY00000000000000"},
      {device("device", "Android", "Nexus One"), "ANDKEY00000000000000"},
      {device("device", "iPhone OS", "iPad"), "IOSKEY00000000000000"},
      {device("device", "iPhone OS", "iPhone"), "IOSKEY00000000000000"},
  };
  for (const auto& c : cases) {
    engine::testing::RecordingAnalytics service;
    TandrelAnalytics a(app, c.d, service);
    EXPECT_EQ(a.getFlurryAnalyticsApplicationKey(), std::optional<std::string>(c.key)) << c.d.model;
    EXPECT_EQ(a.getAnalyticsApplicationKey(), std::optional<std::string>(c.key));
    // A provider name that is not known yields no key instead of falling back to the default one.
    EXPECT_FALSE(a.getAnalyticsApplicationKey("other").has_value());
    a.start();
    EXPECT_EQ(service.starts(), (std::vector<std::string>{c.key}));
    EXPECT_EQ(service.names(), (std::vector<std::string>{"ApplicationStarted"}));
  }

  engine::testing::RecordingAnalytics service;
  // Without a configuration there is no key, yet the service is still started and events are still
  // passed on to it.
  TandrelAnalytics none(Json::object(), device("device", "Android", "x"), service);
  EXPECT_FALSE(none.getFlurryAnalyticsApplicationKey().has_value());
  none.start();
  EXPECT_EQ(service.starts(), (std::vector<std::string>{""}));
  none.logEvent("PlaySinglePlayerClicked");
  EXPECT_EQ(service.count("PlaySinglePlayerClicked"), 1u);
}

class InstallTrackingTest : public ::testing::Test {
 protected:
  // Reads app as it is at the time of the call, so a test changes the configuration first and then
  // makes the tracker. The clock is a constant, which makes the timestamp and the signature
  // predictable.
  std::unique_ptr<TandrelInstallTracking> make(DeviceInfo d = device("device", "iPhone OS", "iPhone", 2.0)) {
    return std::make_unique<TandrelInstallTracking>(app, d, loop.http, files, loop.log, [] { return 1700000000; });
  }
  Json app = {{"server", {{"server_addr", "game.example:8080"}, {"secret_key", "shh_secret"}, {"ssl", true}}},
              {"game", {{"game_id", "2"}}},
              {"appstore", {{"ios", 123456789}, {"android", "com.example.quarrimo"}}}};
  NetLoop loop;
  engine::testing::MemoryFileStore files;
};

TEST_F(InstallTrackingTest, SendsTheSignedEventAndRemembersItWhateverTheStatus) {
  auto t = make();
  t->trackInstall();
  ASSERT_EQ(loop.http.calls().size(), 1u);
  const auto& req = loop.http.last()->request;
  // The signature is the SHA-1 of device id, application id, game id, timestamp and secret key,
  // joined in this order with nothing between them. Another order would give another hash.
  const std::string sign = engine::sha1Hex("dev-1" + std::string("123456789") + "2" + "1700000000" + "shh_secret");
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, "http://game.example:8080/dezedoviror/trackinstall/?sign=" + sign);  // never https
  // The application id is a number in the configuration but is sent as text, while the timestamp
  // stays a number.
  EXPECT_EQ(Json::parse(req.body), Json({{"os_version", "5.1.1"},
                                         {"os", "iphone4"},
                                         {"device_id", "dev-1"},
                                         {"timestamp", 1700000000},
                                         {"game_id", "2"},
                                         {"app_id", "123456789"}}));
  EXPECT_EQ(req.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                                           {"Accept-Language", "en-US"}}));
  // A network error changes nothing: the event goes again at the next start.
  loop.http.fail(loop.http.last()->id);
  loop.frame();
  EXPECT_FALSE(files.exists("install.data"));

  t->trackInstall();
  // Any answer from the server counts as delivered, even a refusal in the body, and the record is
  // written.
  loop.http.reply(loop.http.last()->id, R"({"status":403,"err":"Invalid signature"})", 200);
  loop.frame();
  ASSERT_TRUE(files.load("install.data").has_value());
  EXPECT_EQ(Json::parse(*files.load("install.data")), Json({{"installed", true}}));

  // Next start: nothing is sent.
  auto again = make();
  again->trackInstall();
  // Still the two calls from before: the new tracker found the record in the shared store.
  EXPECT_EQ(loop.http.calls().size(), 2u);
}

TEST_F(InstallTrackingTest, StoredTextZeroOrGarbageMeansNotInstalled) {
  // "0" is valid JSON but no record, "not json" cannot be parsed, and the last one is a record
  // that says no. Each leads to one new request.
  for (const char* text : {"0", "not json", R"({"installed":false})"}) {
    files.save("install.data", text);
    size_t before = loop.http.calls().size();
    make()->trackInstall();
    EXPECT_EQ(loop.http.calls().size(), before + 1) << text;
  }
}

// The two values are decided separately. A simulator with a Galaxy Tab model counts as Android
// although its platform is Mac OS X, an iPad stays "ipad" at scale 2.0, and an iPhone becomes
// "iphone4" at 2.0 but "iphone" at 1.0. The Linux PC reports "iphone" together with the Android
// application id.
TEST_F(InstallTrackingTest, OsAndApplicationIdByDevice) {
  struct Case {
    DeviceInfo d;
    std::string os, appId;
  } cases[] = {
      {device("device", "Android", "Nexus One", 2.0), "android", "com.example.quarrimo"},
      {device("simulator", "Mac OS X", "Galaxy Tab", 2.0), "android", "com.example.quarrimo"},
      {device("device", "iPhone OS", "iPad", 2.0), "ipad", "123456789"},
      {device("device", "iPhone OS", "iPhone", 2.0), "iphone4", "123456789"},
      {device("device", "iPhone OS", "iPhone", 1.0), "iphone", "123456789"},
      {device("device", "Linux", "PC", 2.0), "iphone", "com.example.quarrimo"},
  };
  for (const auto& c : cases) {
    auto t = make(c.d);
    EXPECT_EQ(t->osName(), c.os) << c.d.model;
    EXPECT_EQ(t->getApplicationID(), c.appId) << c.d.model;
  }
}

TEST_F(InstallTrackingTest, DebugLogOnlyWhenSwitchedOn) {
  auto quiet = make();
  quiet->trackInstall();
  loop.http.reply(loop.http.last()->id, R"({"status":200})");
  loop.frame();
  EXPECT_TRUE(files.exists("install.data"));
  EXPECT_TRUE(loop.lines->empty());

  // Without this the second tracker would find the record and send nothing, leaving no log to
  // check.
  files.remove("install.data");
  app["server"]["debug_install_tracking"] = true;
  auto loud = make();
  loud->trackInstall();
  loop.http.reply(loop.http.last()->id, R"({"status":200})");
  loop.frame();
  EXPECT_TRUE(
      loop.logContains("writeToAdTrackers: REQUEST URL=http://game.example:8080/dezedoviror/trackinstall/?sign="));
  EXPECT_TRUE(loop.logContains("writeToAdTrackers: REQUEST BODY={"));
  EXPECT_TRUE(loop.logContains("writeToAdTrackers: RESPONSE: {\"status\":200}"));
  // The logged URL holds the signature made with the key, but the key itself must not appear in
  // any line.
  for (const auto& l : *loop.lines) EXPECT_EQ(l.find("shh_secret"), std::string::npos);
}

}  // namespace
}  // namespace quarrimo
