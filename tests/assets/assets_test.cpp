// Checks the generated assets against what the game loads: every picture of the manifest with its
// "@2x" twin at exactly twice the size, the sprite sheets' frames, every sound through SDL_mixer,
// every font of config/fonts.json through SDL_ttf, and every asset name written in the game's
// sources.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "literal_scan.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Paths start from the source directory given by a macro, not from the working directory.
const fs::path kRoot = QUARRIMO_SOURCE_DIR;
const fs::path kAssets = kRoot / "assets";

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Throws on malformed text, and so on a file that is absent, since that reads as empty.
json loadJson(const fs::path& p) { return json::parse(readFile(p)); }

std::string twinOf(const std::string& path) {
  auto dot = path.rfind('.');
  return path.substr(0, dot) + "@2x" + path.substr(dot);
}

// Starts the SDL libraries once for the whole run, because the picture, sound and font tests all
// need them.
struct SdlEnv : ::testing::Environment {
  void SetUp() override {
    // The dummy driver lets the audio device open on a machine without sound hardware. The last
    // argument, 0, keeps a driver already chosen in the environment.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // IMG_Init returns the set of formats that are ready, so the PNG bit has to be picked out.
    ASSERT_NE(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, 0) << IMG_GetError();
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    Mix_Init(MIX_INIT_MP3);
    // Sounds loaded as chunks are converted to the format opened here, and chunkSeconds relies on
    // that.
    ASSERT_EQ(Mix_OpenAudio(22050, MIX_DEFAULT_FORMAT, 1, 1024), 0) << Mix_GetError();
  }
  // Closes everything in the reverse order of SetUp, with SDL itself last.
  void TearDown() override {
    Mix_CloseAudio();
    Mix_Quit();
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
  }
};

// The variable exists for its initialiser, which registers the environment before main runs.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SdlEnv);

// The manifest is parsed once for the suite and shared by its tests, which only read it. A missing
// "pictures" or "sounds" key reads as an empty list, because operator[] on a non-const json adds a
// null entry.
class Manifest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { manifest_ = loadJson(kAssets / "manifest.json"); }
  static const json& pictures() { return manifest_["pictures"]; }
  static const json& sounds() { return manifest_["sounds"]; }
  static std::set<std::string> paths() {
    std::set<std::string> s;
    for (const auto& p : pictures()) s.insert(p["path"].get<std::string>());
    for (const auto& p : sounds()) s.insert(p["path"].get<std::string>());
    return s;
  }
  static json manifest_;
};
json Manifest::manifest_;

struct Size {
  int w = 0, h = 0;
};

// Loads a PNG with SDL_image; {0, 0} when it does not load.
Size imageSize(const fs::path& p) {
  SDL_Surface* s = IMG_Load(p.string().c_str());
  if (!s) return {};
  Size out{s->w, s->h};
  SDL_FreeSurface(s);
  return out;
}

TEST_F(Manifest, EveryPictureLoadsWithItsTwinAtTwiceTheSize) {
  // Without a lower bound, an empty manifest would pass with nothing compared.
  ASSERT_GT(pictures().size(), 100u);
  for (const auto& p : pictures()) {
    const std::string path = p["path"];
    SCOPED_TRACE(path);
    const int w = p["size"][0], h = p["size"][1];
    // A picture that does not load measures 0 by 0 and so fails the comparisons below.
    Size one = imageSize(kAssets / path);
    Size two = imageSize(kAssets / twinOf(path));
    EXPECT_EQ(one.w, w);
    EXPECT_EQ(one.h, h);
    EXPECT_EQ(two.w, 2 * w);
    EXPECT_EQ(two.h, 2 * h);
  }
}

TEST_F(Manifest, PicturesAreNotBlank) {
  // A recipe that drew nothing renders a fully transparent picture.
  for (const auto& p : pictures()) {
    const std::string path = p["path"];
    SCOPED_TRACE(path);
    SDL_Surface* s = IMG_Load((kAssets / path).string().c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    // After the conversion every picture has four bytes per pixel in the order R, G, B, A,
    // whatever the PNG used, so alpha is at 4 * x + 3.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    ASSERT_NE(rgba, nullptr);
    int opaque = 0;
    for (int y = 0; y < rgba->h; ++y) {
      // Rows are stepped by pitch because SDL may pad them beyond four times the width.
      const auto* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
      for (int x = 0; x < rgba->w; ++x) opaque += row[4 * x + 3] > 16;
    }
    // More than a fiftieth of the pixels must have an alpha above 16: a 150 by 150 picture has
    // 22500 pixels and needs over 450.
    EXPECT_GT(opaque, rgba->w * rgba->h / 50) << "almost nothing drawn";
    SDL_FreeSurface(rgba);
  }
}

// The sheets and frames the screens play (frame size in points, frame count).
struct SheetCase {
  const char* path;
  int fw, fh, frames;
};
const SheetCase kSheets[] = {
    {"images/splash/kite_sprite.png", 210, 150, 22},    {"images/sprites/supergem1.png", 150, 150, 16},
    {"images/sprites/supergem2.png", 150, 150, 16},     {"images/sprites/supergem3.png", 150, 150, 16},
    {"images/sprites/dynamite-fuse.png", 150, 150, 10}, {"images/sprites/snail.png", 102, 102, 8},
    {"images/sprites/rocket-blast.png", 150, 150, 5},   {"images/sprites/explosion.png", 327, 281, 9},
    {"images/sprites/flame1.png", 150, 141, 8},         {"images/LOADING.png", 125, 125, 8},
};

TEST_F(Manifest, SpriteSheetsDivideIntoTheFramesTheGameExpects) {
  std::map<std::string, json> byPath;
  for (const auto& p : pictures()) byPath[p["path"]] = p;
  for (const auto& c : kSheets) {
    SCOPED_TRACE(c.path);
    // Has to come before the look-up below, since operator[] on the map would quietly add an empty
    // entry for a missing sheet.
    ASSERT_TRUE(byPath.count(c.path));
    const json& m = byPath[c.path];
    EXPECT_EQ(m["kind"], "sheet");
    EXPECT_EQ(m["frame"][0], c.fw);
    EXPECT_EQ(m["frame"][1], c.fh);
    EXPECT_EQ(m["frames"], c.frames);
    // The twin has frames of twice the size in the same number of columns, so both files are held
    // to one column count.
    for (int scale : {1, 2}) {
      Size s = imageSize(kAssets / (scale == 1 ? std::string(c.path) : twinOf(c.path)));
      const int fw = c.fw * scale, fh = c.fh * scale;
      // A failed load has width 0, and 0 % fw is 0, so it would slip through the remainder checks.
      ASSERT_GT(s.w, 0);
      EXPECT_EQ(s.w % fw, 0) << "width " << s.w;
      EXPECT_EQ(s.h % fh, 0) << "height " << s.h;
      const int cols = s.w / fw, rows = s.h / fh;
      EXPECT_EQ(cols, m["columns"].get<int>());
      // every frame is there, and no row is left empty
      EXPECT_GE(cols * rows, c.frames);
      // With 6 columns, for example, 22 frames need exactly 4 rows: 24 cells hold them all, while
      // 3 rows would hold only 18.
      EXPECT_LT((rows - 1) * cols, c.frames);
    }
  }
}

// These names are put together from parts, so a scan for whole names in the sources cannot find
// them. They are listed by hand, and the list has to follow any change to the parts.
TEST_F(Manifest, HoldsEveryNameTheScreensBuildFromParts) {
  std::set<std::string> want;
  for (const char* g : {"Ruby", "Sapphire", "Amethyst", "Crystal-Blue", "Opal", "Emerald", "Topaz", "Diamond", "Teal",
                        "Amber", "speed_up", "light", "dynamite", "slow_down"})
    want.insert(std::string("images/") + g + ".png");
  for (int n = 1; n <= 10; ++n)
    for (const char* s : {"a", "b", "c"}) want.insert("images/avatars/AV" + std::to_string(n) + s + ".png");
  for (int n = 1; n <= 4; ++n) want.insert("images/background-grid" + std::to_string(n) + ".png");
  for (int n = 1; n <= 3; ++n) want.insert("images/count" + std::to_string(n) + ".png");
  for (int n = 1; n <= 4; ++n) want.insert("images/social/toptab" + std::to_string(n) + ".png");
  // The empty suffix gives the plain name, so each button is wanted both with and without "_ios".
  for (const char* suffix : {"", "_ios"})
    for (const char* b : {"btn_up", "btn_down", "small_btn_up", "small_btn_down"})
      want.insert(std::string("images/") + b + suffix + ".png");
  for (const char* b : {"BiGbtn1", "BiGbtn_ROLL"}) want.insert(std::string("images/buttons/") + b + ".png");
  for (int h : {256, 356, 384, 400}) want.insert("widget_ios/scrollView/mask-" + std::to_string(h) + ".png");
  want.insert("images/crosspromote/quarrimo.png");
  for (const char* s : {"tapsound", "select", "flip2", "mismatch", "myMatch", "otherMatch", "count", "ready", "blast",
                        "TL_QM_Rocket1", "TL_QM_Snail", "TL_QM_FishBones1", "TL_QM_Apple1", "TL_QM_Flashlight",
                        "intro_A", "QM_MUS_Menu", "ingame1", "ingame2"})
    want.insert(std::string(s) + ".mp3");
  const auto have = paths();
  for (const auto& w : want) EXPECT_TRUE(have.count(w)) << w;
}

// Divides the length in bytes by the bytes per second of the open device. At 22050 Hz, one channel
// and 16 bits that is 44100 bytes for a second. The device must be open, or the divisor is 0.
double chunkSeconds(const Mix_Chunk* c) {
  // The device is asked for its real values, which may differ from those requested when it was
  // opened.
  int freq = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&freq, &format, &channels);
  const int bytes = SDL_AUDIO_BITSIZE(format) / 8;
  return double(c->alen) / (double(freq) * channels * bytes);
}

TEST_F(Manifest, EverySoundDecodesAndHasAFittingLength) {
  // The same 18 sounds are named in HoldsEveryNameTheScreensBuildFromParts, so a new sound means
  // changing both tests.
  ASSERT_EQ(sounds().size(), 18u);
  for (const auto& s : sounds()) {
    const std::string path = s["path"];
    SCOPED_TRACE(path);
    // Despite its name, Mix_LoadWAV also decodes MP3. It decodes the whole file at once, which
    // gives the full length.
    Mix_Chunk* chunk = Mix_LoadWAV((kAssets / path).string().c_str());
    ASSERT_NE(chunk, nullptr) << Mix_GetError();
    const double secs = chunkSeconds(chunk);
    Mix_FreeChunk(chunk);
    // Background loops may last 15 to 31 seconds, and any file not named here or as the intro is
    // held to the 4 seconds of an effect.
    const bool loop = path == "QM_MUS_Menu.mp3" || path == "ingame1.mp3" || path == "ingame2.mp3";
    if (loop) {
      EXPECT_GE(secs, 15.0);
      EXPECT_LE(secs, 31.0);
    } else if (path == "intro_A.mp3") {
      EXPECT_GE(secs, 3.0);
      EXPECT_LE(secs, 12.0);
    } else {
      EXPECT_GT(secs, 0.05);
      EXPECT_LE(secs, 4.0) << "effects stay short";
    }
    // Music is opened a second time as a stream, which goes through a different SDL_mixer loader
    // than chunks do.
    if (s["kind"] == "music") {
      Mix_Music* m = Mix_LoadMUS((kAssets / path).string().c_str());
      EXPECT_NE(m, nullptr) << Mix_GetError();
      if (m) Mix_FreeMusic(m);
    }
  }
}

TEST(Fonts, EveryFontNameOpensAndDrawsText) {
  const json cfg = loadJson(kRoot / "config" / "fonts.json");
  // Both keys are asserted first because cfg is const, and operator[] on a const json must not be
  // given a missing key.
  ASSERT_TRUE(cfg.contains("fonts"));
  ASSERT_TRUE(cfg.contains("fallback"));
  for (const char* name : {"HoboStd", "AppleCasual", "HelveticaRoundedLTStd-Bd", "HelveticaNeue-Bold", "Helvetica",
                           "native.systemFont", "native.systemFontBold"})
    EXPECT_TRUE(cfg["fonts"].contains(name)) << name;
  std::map<std::string, std::string> files;
  for (const auto& [name, file] : cfg["fonts"].items()) files[name] = file.get<std::string>();
  // The fallback joins the map under a name of its own, so it goes through the same checks as the
  // named fonts.
  files["(fallback)"] = cfg["fallback"];
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name + " -> " + file);
    TTF_Font* f = TTF_OpenFont((kAssets / file).string().c_str(), 20);
    ASSERT_NE(f, nullptr) << TTF_GetError();
    int w = 0, h = 0;
    EXPECT_EQ(TTF_SizeUTF8(f, "SINGLE PLAYER 0:00 +75", &w, &h), 0);
    EXPECT_GT(w, 50);
    EXPECT_GT(h, 10);
    // Measuring only reads the glyph sizes; this also draws them.
    SDL_Surface* s = TTF_RenderUTF8_Blended(f, "Quarrimo!", SDL_Color{0, 0, 0, 255});
    EXPECT_NE(s, nullptr);
    if (s) SDL_FreeSurface(s);
    TTF_CloseFont(f);
  }
}

TEST(Fonts, EveryFontFileCarriesItsLicence) {
  const json cfg = loadJson(kRoot / "config" / "fonts.json");
  std::set<std::string> files;
  for (const auto& [name, file] : cfg["fonts"].items()) files.insert(file.get<std::string>());
  for (const auto& file : files) {
    const std::string stem = fs::path(file).stem().string();
    // The family is the part before the first hyphen, so all styles of a family share one licence
    // file. Without a hyphen, find returns npos and the whole stem is used.
    const std::string family = stem.substr(0, stem.find('-'));
    EXPECT_TRUE(fs::exists(kAssets / "fonts" / (family + "-LICENSE.txt"))) << file;
  }
}

// ---- the names written in the game's sources ---------------------------------------------------

TEST(LiteralScan, FindsLiteralsAndSkipsComments) {
  // Covers the places where a simple search for quotes goes wrong: both comment styles, a quote
  // inside a char literal, an escaped quote and a raw string.
  const std::string src =
      "// \"images/in-a-comment.png\"\n"
      "/* \"images/block.png\"\n */ auto a = \"images/a.png\";\n"
      "char q = '\"'; auto b = \"tap\\\"sound.mp3\";\n"
      "auto r = R\"x(images/raw.png)x\";\n";
  auto lits = assets_test::stringLiterals(src);
  std::vector<std::string> texts;
  for (auto& l : lits) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"images/a.png", "tap\"sound.mp3", "images/raw.png"}));
  // Asserted before the entries are indexed.
  ASSERT_EQ(lits.size(), 3u);
  EXPECT_EQ(lits[0].line, 3);
  EXPECT_EQ(lits[2].line, 5);
}

// Accepts a whole .png path under images/ or widget_ios/, or any .mp3 path. A partial name such as
// "images/count" does not match and is left to the prefix check in the test below. The pattern is
// static so that it is compiled only once.
bool looksLikeAsset(const std::string& s) {
  static const std::regex full(R"(^(images|widget_ios)/[A-Za-z0-9_@./-]+\.png$|^[A-Za-z0-9_./-]+\.mp3$)");
  return std::regex_match(s, full);
}

TEST_F(Manifest, EveryAssetNamedInTheSourcesExists) {
  const fs::path src = kRoot / "src";
  ASSERT_TRUE(fs::is_directory(src));
  const auto have = paths();
  int files = 0, checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    ++files;
    for (const auto& lit : assets_test::stringLiterals(readFile(e.path()))) {
      const std::string where = e.path().string() + ":" + std::to_string(lit.line);
      if (looksLikeAsset(lit.text)) {
        ++checked;
        EXPECT_TRUE(fs::exists(kAssets / lit.text)) << where << " asks for " << lit.text;
        // A name that already has "@2x" is itself the twin, so no further one is looked for.
        if (lit.text.find(".png") != std::string::npos && lit.text.find("@2x") == std::string::npos) {
          EXPECT_TRUE(fs::exists(kAssets / twinOf(lit.text))) << where << " @2x of " << lit.text;
        }
      } else if (lit.text.rfind("images/", 0) == 0 && lit.text.find('.') == std::string::npos && lit.text.size() > 7) {
        // the start of a name completed at run time ("images/count" + n + ".png")
        ++checked;
        // One manifest path with this beginning is enough: "images/count" is met by
        // images/count1.png. The bare "images/" is excluded above because every picture under it
        // would match.
        bool some = false;
        for (const auto& h : have) some = some || h.rfind(lit.text, 0) == 0;
        EXPECT_TRUE(some) << where << ": no asset begins with " << lit.text;
      }
    }
  }
  // A scan that finds no names would pass without checking anything, and these totals make that
  // visible.
  std::cout << "scanned " << files << " source files, " << checked << " asset names\n";
}

// Adds up every file under assets, twins and licences included, against a limit of 15 MiB, or
// 15728640 bytes.
TEST(Budget, AssetsStaySmall) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(kAssets))
    if (e.is_regular_file()) total += e.file_size();
  EXPECT_LT(total, 15u * 1024 * 1024) << total << " bytes";
}

}  // namespace
