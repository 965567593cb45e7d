// Runs the zindle binary headless the way operators and CI do, and checks what it drew.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kZindle = fs::path(ZINDLE_BINARY_DIR) / "src" / "zindle";

// Runs the binary with these arguments (no shell) and returns its exit status; -1 if it died.
// With `errFile` its standard error goes there.
int RunZindle(const std::vector<std::string>& args, const fs::path& errFile = {}) {
  std::vector<char*> argv;
  std::string program = kZindle.string();
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!errFile.empty() && !std::freopen(errFile.c_str(), "w", stderr)) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::size_t distinctColors = 0;
};

std::optional<Picture> ReadPng(const fs::path& file) {
  SDL_Surface* loaded = IMG_Load(file.string().c_str());
  if (!loaded) return std::nullopt;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!s) return std::nullopt;
  Picture p{s->w, s->h, 0};
  std::set<std::uint32_t> colors;
  for (int y = 0; y < s->h; y += 2) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; x += 2) colors.insert(row[x]);
  }
  p.distinctColors = colors.size();
  SDL_FreeSurface(s);
  return p;
}

// Every pixel of a PNG, row after row.
std::vector<std::uint32_t> ReadPixels(const fs::path& file) {
  std::vector<std::uint32_t> out;
  SDL_Surface* loaded = IMG_Load(file.string().c_str());
  if (!loaded) return out;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!s) return out;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch);
    out.insert(out.end(), row, row + s->w);
  }
  SDL_FreeSurface(s);
  return out;
}

class ZindleSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kZindle)) << kZindle << " is missing: build the zindle target first";
    dir = fs::temp_directory_path() / ("zindle-smoke-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> Headless(int frames, const fs::path& shot) const {
    return {"--headless", "--data-dir", (dir / "data").string(), "--frames", std::to_string(frames),
            "--screenshot", shot.string(), "--seed", "7"};
  }
  fs::path dir;
};

TEST_F(ZindleSmoke, HeadlessRunWritesTheSplashAsAPng) {
  const fs::path shot = dir / "splash.png";
  ASSERT_EQ(RunZindle(Headless(60, shot)), 0);
  auto picture = ReadPng(shot);
  ASSERT_TRUE(picture) << "no readable PNG at " << shot;
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 720);
  // The splash: cards, the title and the loader over the background, not one flat colour.
  EXPECT_GT(picture->distinctColors, 50u);
  EXPECT_TRUE(fs::exists(dir / "data" / "preferences.json")) << "the data folder given is the one used";
}

TEST_F(ZindleSmoke, TheBootSceneComesFirst) {
  const fs::path shot = dir / "boot.png";
  ASSERT_EQ(RunZindle(Headless(5, shot)), 0);
  auto picture = ReadPng(shot);
  ASSERT_TRUE(picture);
  EXPECT_LT(picture->distinctColors, 5u) << "before its second is up the boot scene shows only its background";
}

TEST_F(ZindleSmoke, BadCommandLinesFailWithoutAPicture) {
  EXPECT_NE(RunZindle({"--headless", "--data-dir", (dir / "d").string()}), 0) << "headless needs --frames";
  EXPECT_NE(RunZindle({"--headless", "--frames", "0"}), 0);
  EXPECT_NE(RunZindle({"--frames", "ten"}), 0);
  const fs::path nowhere = dir / "no" / "such" / "folder" / "x.png";
  EXPECT_EQ(RunZindle(Headless(2, nowhere)), 1) << "a screenshot that cannot be written is an error";
}

// --window gives the picture its size; a size that is not WxH is refused.
TEST_F(ZindleSmoke, TheWindowOptionSetsTheSize) {
  const fs::path shot = dir / "tall.png";
  std::vector<std::string> args = Headless(60, shot);
  args.insert(args.end(), {"--window", "450x800"});
  ASSERT_EQ(RunZindle(args), 0);
  auto picture = ReadPng(shot);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 450);
  EXPECT_EQ(picture->height, 800);
  for (const char* bad : {"450", "450x", "x800", "10x10", "450x800x2", "wide"})
    EXPECT_NE(RunZindle({"--headless", "--frames", "1", "--data-dir", (dir / "d").string(), "--window", bad}), 0) << bad;
}

// The language picked on an earlier run is the one shown, in the menus and in a game started
// from the command line: a stored "de" under an English locale draws what a German locale does
// with no pick, and not what a stored "en" draws.
TEST_F(ZindleSmoke, TheStoredLanguageIsShownAfterARestart) {
  auto run = [&](const std::string& name, const char* locale, const char* stored) {
    const fs::path data = dir / name;
    fs::create_directories(data);
    if (stored) {
      std::ofstream prefs(data / "preferences.json");
      prefs << R"({"1": 1, "isMusicEnabled": 1, "isSFXEnabled": 1, "defaultLangSelected": 1, "defaultSelectedLangCode": ")" << stored << "\"}";
    }
    ::setenv("LANG", locale, 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    const fs::path shot = dir / (name + ".png");
    EXPECT_EQ(RunZindle({"--headless", "--data-dir", data.string(), "--frames", "150", "--screenshot", shot.string(),
                         "--seed", "7", "--autoplay", "--stock", "5"}),
              0);
    return ReadPixels(shot);
  };
  const auto storedGerman = run("stored-de", "en_US.UTF-8", "de");
  const auto localeGerman = run("locale-de", "de_DE.UTF-8", nullptr);
  const auto storedEnglish = run("stored-en", "de_DE.UTF-8", "en");
  ASSERT_FALSE(storedGerman.empty());
  EXPECT_EQ(storedGerman, localeGerman) << "the stored pick was not restored";
  EXPECT_NE(storedGerman, storedEnglish);
}

// A build for players (this one is built without the developer log) still tells of what goes
// wrong: a machine without a sound device gets a warning on standard error and in the log file
// of its data folder, and the game runs on without sound.
TEST_F(ZindleSmoke, AReleaseBuildWritesWarningsToStandardErrorAndTheDataFolder) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = before ? before : "";
  ::setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
  const fs::path shot = dir / "silent.png";
  const fs::path err = dir / "stderr.txt";
  const int rc = RunZindle(Headless(40, shot), err);
  if (before) {
    ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    ::unsetenv("SDL_AUDIODRIVER");
  }
  EXPECT_EQ(rc, 0) << "no sound is no reason to stop";
  auto read = [](const fs::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string errors = read(err);
  const std::string log = read(dir / "data" / "zindle.log");
  EXPECT_NE(errors.find("warning: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("without sound"), std::string::npos) << errors;
  EXPECT_NE(log.find("warning: "), std::string::npos) << "log file: " << log;
  EXPECT_NE(log.find("without sound"), std::string::npos) << "log file: " << log;
}

}  // namespace
