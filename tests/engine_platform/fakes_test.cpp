/*
 * Checks the in-memory fakes for HTTP, sound, files, log and timers, with time moved by hand
 * through a ManualClock. An HTTP request is first queued, then answered by reply, fail or a
 * responder, and its completion runs inside poll() once the clock has reached the answer's delay.
 * Sounds are loaded to an id, played by that id and then steered by channel number. The last test
 * shows that makeFakeServices ties all of this to one clock.
 */
#include "engine/testing/fakes.hpp"

#include <gtest/gtest.h>

namespace {

using engine::HttpRequest;
using engine::HttpResponse;
using engine::testing::FakeHttp;
using engine::testing::makeFakeServices;

HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(FakeHttp, AnswersArriveOnlyFromPollAndOnTime) {
  engine::ManualClock clock;
  FakeHttp http(&clock);
  std::vector<std::string> got;
  auto a = http.request(get("http://s/a"), [&](const HttpResponse& r) { got.push_back("a:" + r.body); });
  auto b = http.request(get("http://s/b"), [&](const HttpResponse& r) {
    got.push_back(r.networkError ? "b:fail:" + r.error : "b:" + r.body);
  });
  EXPECT_EQ(http.inFlight(), 2u);
  ASSERT_EQ(http.pending().size(), 2u);

  // The clock does not move between this reply and the first poll, so the answer is still held at
  // 7999 ms and comes out with the one millisecond after that.
  EXPECT_TRUE(http.reply(a, "late", 200, 8000));
  EXPECT_TRUE(http.fail(b));
  EXPECT_FALSE(http.reply(a, "twice"));  // one answer per request
  EXPECT_TRUE(got.empty());              // nothing runs outside poll()

  // b failed without a delay, so this poll delivers it although a was requested first.
  http.poll();
  EXPECT_EQ(got, (std::vector<std::string>{"b:fail:" + std::string(FakeHttp::kNoServer)}));
  clock.advance(7999);
  http.poll();
  EXPECT_EQ(got.size(), 1u);
  clock.advance(1);
  http.poll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "a:late");
  EXPECT_EQ(http.inFlight(), 0u);
  // The record of a call can still be looked up by its id after delivery, when it no longer counts
  // as in flight.
  EXPECT_TRUE(http.call(a)->delivered);
}

TEST(FakeHttp, CancelledCompletionNeverRuns) {
  FakeHttp http;
  int runs = 0;
  auto a = http.request(get("http://s/a"), [&](const HttpResponse&) { ++runs; });
  auto b = http.request(get("http://s/b"), [&](const HttpResponse&) { ++runs; });
  http.reply(a, "x");
  http.cancel(a);  // answered but not yet delivered
  http.cancel(b);  // not answered
  // A cancelled request takes no more answers, just like one that has been answered already.
  EXPECT_FALSE(http.reply(b, "y"));
  http.poll();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(http.inFlight(), 0u);
}

TEST(FakeHttp, CompletionThatCancelsAnotherDueInSamePoll) {
  FakeHttp http;
  int bRuns = 0;
  // Declared ahead of both requests because a's completion captures it by reference; it holds b's
  // real id by the time poll() runs.
  engine::HttpRequestId b = 0;
  auto a = http.request(get("http://s/a"), [&](const HttpResponse&) { http.cancel(b); });
  b = http.request(get("http://s/b"), [&](const HttpResponse&) { ++bRuns; });
  http.reply(a, "");
  http.reply(b, "");
  // Both answers are due now. a's completion cancels b in the middle of the delivery, so b's state
  // has to be looked at again just before its turn.
  http.poll();
  EXPECT_EQ(bRuns, 0);
}

TEST(FakeHttp, ResponderAnswersNewRequestsAndRequestsFromCompletionsWaitForNextPoll) {
  engine::ManualClock clock;
  FakeHttp http(&clock);
  // An Answer with delay 0 is due at the next poll, while nullopt leaves the request pending for a
  // reply by hand.
  http.setResponder([](const HttpRequest& r) -> std::optional<FakeHttp::Answer> {
    if (r.url.find("/poll") != std::string::npos) return std::nullopt;  // the test answers
    return FakeHttp::Answer{FakeHttp::ok("{\"status\":200}"), 0};
  });
  int chained = 0;
  http.request(get("http://s/time"), [&](const HttpResponse& r) {
    EXPECT_EQ(r.httpStatus, 200);
    http.request(get("http://s/time"), [&](const HttpResponse&) { ++chained; });
  });
  auto p = http.request(get("http://s/poll"), [](const HttpResponse&) {});
  http.poll();
  EXPECT_EQ(chained, 0);  // answered during the poll, delivered at the next one
  http.poll();
  EXPECT_EQ(chained, 1);
  ASSERT_EQ(http.pending().size(), 1u);
  EXPECT_EQ(http.pending()[0]->id, p);
  // replyTo picks a pending request by a piece of its URL and returns its id; once that one is
  // answered nothing matches and it gives 0.
  EXPECT_EQ(http.replyTo("/poll", "{}"), p);
  EXPECT_EQ(http.replyTo("/poll", "{}"), 0u);
}

TEST(RecordingMixer, ChannelsVolumesAndLengths) {
  auto f = makeFakeServices();
  auto& m = *f.mixer;
  f.mixer->setLength("tap.mp3", 300);
  f.mixer->failLoadsOf("missing.mp3");
  auto tap = m.loadSound("tap.mp3");
  auto music = m.loadStream("music.mp3");
  EXPECT_EQ(m.loadSound("missing.mp3"), 0u);
  // A failed load gives id 0, and playing that id gives channel 0, which means none: real channels
  // start at 1.
  EXPECT_EQ(m.play(0, {}), 0);

  int c1 = m.play(tap, {});
  int c2 = m.play(tap, {});
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(c2, 2);
  // The volume belongs to the channel and may be set before anything plays there. Channels 1 and 2
  // are busy, so the music lands on 3 and starts at 0.25.
  m.setVolume(3, 0.25f);
  int c3 = m.play(music, {.channel = 0, .loops = -1, .fadeInMs = 4000});
  EXPECT_EQ(c3, 3);
  EXPECT_FLOAT_EQ(m.plays().back().volume, 0.25f);
  EXPECT_EQ(m.plays().back().fadeInMs, 4000);

  // tap.mp3 was given a length of 300 ms, so both effects are over at exactly this time and
  // channel 1 is free again.
  f.clock->advance(300);  // effects end by themselves, looped music goes on
  EXPECT_FALSE(m.isPlaying(c1));
  EXPECT_TRUE(m.isPlaying(c3));
  EXPECT_EQ(m.findFreeChannel(), 1);
  EXPECT_EQ(m.playingPath(c3), "music.mp3");
  m.dispose(music);
  EXPECT_FALSE(m.isPlaying(c3));
  EXPECT_EQ(m.play(music, {}), 0);
}

TEST(RecordingMixer, NoFreeChannelGivesZero) {
  engine::testing::RecordingMixer m(nullptr, 2);
  auto s = m.loadSound("a.mp3");
  EXPECT_EQ(m.play(s, {}), 1);
  EXPECT_EQ(m.play(s, {}), 2);
  EXPECT_EQ(m.play(s, {}), 0);
  // Channel 0 addresses all channels at once.
  m.stop(0);
  EXPECT_TRUE(m.playingChannels().empty());
}

TEST(FakeServices, WiredOnOneManualClock) {
  auto f = makeFakeServices();
  int fired = 0;
  f.services.timers->after(100, [&] { ++fired; });
  f.clock->advance(100);
  f.services.timers->update();
  EXPECT_EQ(fired, 1);
  f.services.log->write("hello");
  ASSERT_EQ(f.logLines->size(), 1u);
  // Interface pointers and test pointers name the same objects, so what goes in through services
  // can be inspected through f.
  EXPECT_EQ(f.services.http.get(), f.http);
  EXPECT_EQ(f.services.device->info().model, "Desktop");
  EXPECT_FALSE(f.files->save("../x", "t"));
  EXPECT_TRUE(f.files->save("settings.data", "t"));
  EXPECT_EQ(f.services.files->load("settings.data"), "t");
}

}  // namespace
