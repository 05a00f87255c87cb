#pragma once
// The built-in sample model the social window shows when the configuration's
// debug_fake_socialprofile_data is on: a made-up profile, friends, requests, community users
// and news, in the shape the social model fills. It has no fetch times, so nothing is fetched.
#include <cstdint>

#include "src/social/mySocialData.hpp"

namespace quarrimo::socialui {

// rows: how many friends, community users and news items (requests: a quarter of it).
engine::Ref<MySocialData> makeSampleSocialData(int64_t nowUnixMs, int rows = 12);

}  // namespace quarrimo::socialui
