/*
 * Checks which player pictures the backend hands out and when the game redirect dialog appears,
 * against a scripted transport rather than a network. Two builders supply image headers that are
 * just long enough for ImageDimensions, and the picture tests serve them as downloads. Requests
 * wait in the transport until Flush, while the downloads here are answered inside the call. The
 * redirect tests feed a configuration through the title data, log in, and then read the recorded
 * dialogs and opened links.
 */
#include <gtest/gtest.h>

#include "BackendFixture.h"
#include "backend/GameRedirectSystem.h"
#include "backend/ImageDimensions.h"

namespace zindle::testing {
namespace {

// Builds only the signature and the IHDR fields, 29 bytes with no checksum or pixel data, so a
// reader that wanted more than the header would refuse it.
std::string Png(std::uint32_t w, std::uint32_t h) {
  std::string b = "\x89PNG\r\n\x1a\n";
  // The explicit length is needed because the literal starts with zero bytes, which would
  // otherwise end the string at once.
  b += std::string("\0\0\0\x0dIHDR", 8);
  // Both numbers go out most significant byte first: 100 becomes 00 00 00 64 in hex, with the
  // width before the height.
  for (std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  b += std::string("\x08\x06\0\0\0", 5);
  return b;
}

// Puts an APP0 segment ahead of the frame header, so the reader has to step over a segment by its
// length. That length, 0x10, counts its own two bytes but not the marker, hence 18 bytes in total.
std::string Jpeg(std::uint16_t w, std::uint16_t h) {
  std::string b("\xFF\xD8", 2);
  b += std::string("\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);  // APP0, skipped
  b += std::string("\xFF\xC0\x00\x11\x08", 5);
  // A JPEG frame header stores the height before the width, the reverse of PNG; swapping these
  // pushes would turn 64 by 32 into 32 by 64.
  b.push_back(static_cast<char>(h >> 8));
  b.push_back(static_cast<char>(h & 0xff));
  b.push_back(static_cast<char>(w >> 8));
  b.push_back(static_cast<char>(w & 0xff));
  // Fills the frame segment up to its declared 0x11 bytes: 2 for the length, 1 for the precision,
  // 4 for the sizes and these 10.
  b += std::string(10, '\0');
  return b;
}

TEST(ImageDimensionsTest, ReadsTheCommonFormatsAndRefusesTheRest) {
  EXPECT_EQ(ImageDimensions(Png(100, 50))->width, 100);
  EXPECT_EQ(ImageDimensions(Png(100, 50))->height, 50);
  EXPECT_EQ(ImageDimensions(Jpeg(64, 32))->width, 64);
  EXPECT_EQ(ImageDimensions(Jpeg(64, 32))->height, 32);
  // GIF sizes are little-endian, so 10 00 reads as 16.
  EXPECT_EQ(ImageDimensions(std::string("GIF89a\x10\x00\x08\x00", 10))->width, 16);
  EXPECT_FALSE(ImageDimensions("<html>not found</html>"));
  // Twenty bytes hold the signature, the chunk head and the width, but end right before the
  // height.
  EXPECT_FALSE(ImageDimensions(Png(100, 50).substr(0, 20)));
  // The cut at 24 falls after the frame segment's length, before the precision and the sizes.
  EXPECT_FALSE(ImageDimensions(Jpeg(64, 32).substr(0, 24)));
  EXPECT_FALSE(ImageDimensions(Png(0, 50)));
}

using PicturesTest = BackendFixture;

TEST_F(PicturesTest, ProfileImagesFollowTheAvatarRules) {
  accounts.titleData["picturehosts"] = R"(["img.example"])";
  auto& b = LoggedIn();
  transport.downloads["https://img.example/a.png"] = {true, Png(64, 64), {}};
  transport.downloads["https://img.example/tiny.png"] = {true, Png(1, 1), {}};

  std::vector<Picture> got;
  auto keep = [&](Picture p) { got.push_back(std::move(p)); };
  b.GetProfileImage("X", "3", keep);  // a guest avatar, no request
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].resource, "Avatars/Guest3");
  EXPECT_TRUE(transport.calls.empty());
  EXPECT_TRUE(transport.downloaded.empty());

  // No Flush is needed before the next check, because the scripted download calls back straight
  // away.
  b.GetProfileImage("X", "https://img.example/a.png", keep);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].url, "https://img.example/a.png");
  EXPECT_EQ(got[1].encoded.size(), Png(64, 64).size());

  // No avatar of its own: the account's avatar is looked up.
  transport.handlers["/player/profile"] = [](const FakeCall& c) {
    return Ok({{"accountId", c.body["accountId"]}, {"displayName", "Z"}, {"avatarUrl", c.body["accountId"] == "Y" ? "1" : "-1"}});
  };
  // An empty avatar and "-1" both count as having none. Y's profile answers "1", which becomes the
  // third picture; Z's answers "-1", so its callback never runs and the size stays at 3.
  b.GetProfileImage("Y", "", keep);
  b.GetProfileImage("Z", "-1", keep);  // the account has none either: no answer at all
  transport.Flush();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].resource, "Avatars/Guest1");

  std::vector<std::string> errors;
  // Records one word per call, so the comparison below checks the outcomes and their order
  // together.
  auto load = [&](bool ok, Picture, std::string error) { errors.push_back(ok ? "ok" : error); };
  b.LoadImage("not a url", load);
  b.LoadImage("ftp://img.example/a.png", load);
  // This download succeeds, yet its 1 by 1 picture is reported as a failed one.
  b.LoadImage("https://img.example/tiny.png", load);
  b.LoadImage("https://img.example/missing.png", load);
  b.LoadImage("https://img.example/a.png", load);
  EXPECT_EQ(errors, (std::vector<std::string>{"Invalid Avatar url", "Invalid Avatar url", "Facebook image download failed",
                                              "404", "ok"}));
}

TEST_F(PicturesTest, OtherPlayersPicturesComeOnlyFromAllowedHosts) {
  BackendManager::Options o;
  o.serverUrl = "http://127.0.0.1:8420";
  o.socialPictureBaseUrl = "https://social.example";
  // The entries cover three rules: host names match in any letter case, a port belongs to the
  // entry, and the number 5 does not spoil its neighbours.
  accounts.titleData["picturehosts"] = R"(["Img.Example", "cdn.example:8443", 5])";
  auto& b = LoggedIn(std::move(o));

  struct Case {
    const char* url;
    bool fetched;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8420/avatars/1.png", true},   // our own server
      {"https://social.example/42/picture", true},     // the social network's pictures
      {"https://img.example/a.png", true},             // on the remote configuration's list
      {"https://IMG.example/b.png", true},
      {"https://cdn.example:8443/c.png", true},
      {"https://cdn.example/c.png", false},            // another port
      {"http://img.example/a.png", false},             // listed hosts over https only
      {"https://127.0.0.1:8420/avatars/1.png", false}, // our server, another scheme
      {"http://127.0.0.1:8421/a.png", false},
      {"http://192.168.0.1/router.png", false},
      {"https://evil.example/a.png", false},
      {"https://img.example.evil.example/a.png", false},
      {"https://img.example@evil.example/a.png", false},
      {"http://localhost:8420/a.png", false},
  };
  for (const auto& c : cases) {
    // A picture is scripted even for the addresses that must be refused, so an empty result comes
    // from the host check and not from a missing download.
    transport.downloads[c.url] = {true, Png(64, 64), {}};
    transport.downloaded.clear();
    Picture got;
    b.GetProfileImage("X", c.url, [&](Picture p) { got = std::move(p); });
    // A refused address must cause no request at all; an empty picture alone would not prove that.
    EXPECT_EQ(!transport.downloaded.empty(), c.fetched) << c.url;
    EXPECT_EQ(!got.empty(), c.fetched) << c.url;
  }

  // Without the key only the game's own services remain.
  accounts.titleData.clear();
  // This login happens after the title data was emptied, so img.example, accepted above, is
  // refused now.
  auto& fresh = LoggedIn([] {
    BackendManager::Options d;
    d.serverUrl = "http://127.0.0.1:8420";
    return d;
  }());
  transport.downloaded.clear();
  fresh.GetProfileImage("X", "https://img.example/a.png", [](Picture) {});
  fresh.GetProfileImage("X", "http://127.0.0.1:8420/avatars/1.png", [](Picture) {});
  EXPECT_EQ(transport.downloaded, std::vector<std::string>{"http://127.0.0.1:8420/avatars/1.png"});
}

TEST_F(PicturesTest, TheLocalPictureIsTheChosenOrTheAccountsGuestAvatar) {
  auto& seed = Seed("NEW", "ACC3");
  seed.avatarUrl = "2";
  auto& b = LoggedIn();
  Picture got;
  b.GetLocalPlayerProfileImage([&](Picture p) { got = std::move(p); });
  EXPECT_EQ(got.resource, "Avatars/Guest2");

  PlayerPreference::loginType(LoginType::Facebook);  // no stored social picture: none
  // Filled beforehand, so that the empty picture checked below has to come from the callback.
  got = Picture{"x", {}, {}};
  b.GetLocalPlayerProfileImage([&](Picture p) { got = std::move(p); });
  EXPECT_TRUE(got.empty());
}

// Adds a GameRedirectSystem to the backend fixture. It is optional because a test needs to destroy
// it and build it anew around a fresh backend.
struct RedirectTest : BackendFixture {
  BackendManager& WithConfig(const std::string& config, int skin = 0) {
    accounts.titleData = {{"gameredirectconfig", config}};
    BackendManager::Options o;
    o.skinIndex = skin;
    auto& b = Make(std::move(o));
    // Created before the login, since it is the setup following a login that shows the dialog.
    redirect.emplace(b, ui, "com.example.zindle");
    // The flag is static and outlives each redirect object, so a dialog from the previous case
    // would otherwise leak into this one.
    GameRedirectSystem::showingRedirectDilaog = false;
    b.Login(LoginType::Guest);
    transport.Flush();
    return b;
  }
  void TearDown() override {
    // The redirect was built on the fixture's backend, so it goes first.
    redirect.reset();
    BackendFixture::TearDown();
  }
  std::optional<GameRedirectSystem> redirect;
  std::size_t Dialogs() const {
    std::size_t n = 0;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const auto& l : ui.log) n += l.rfind("dialog UPDATEGAMETITLE", 0) == 0;
    return n;
  }
};

TEST_F(RedirectTest, OnlyASuspendedEntryForThisBuildWithATargetShowsTheDialog) {
  struct Case {
    const char* config;
    int skin;
    bool shows;
  };
  // The skin number picks the array element. With skin 1, a suspended first entry does not count,
  // an incomplete first entry does no harm, and a list of one entry has nothing to offer.
  const Case cases[] = {
      {R"([{"targetstoreidandroid":"com.example.next","suspended":true,"bundleid":"com.example.zindle"}])", 0, true},
      {R"([{"targetstoreidandroid":"com.example.next","suspended":true,"bundleid":"com.example.other"}])", 0, false},
      {R"([{"targetstoreidandroid":"","suspended":true,"bundleid":"com.example.zindle"}])", 0, false},
      {R"([{"targetstoreidandroid":"com.example.next","suspended":false,"bundleid":"com.example.zindle"}])", 0, false},
      {R"([{"targetstoreidandroid":"a","suspended":true,"bundleid":"com.example.zindle"},
           {"targetstoreidandroid":"b","suspended":false,"bundleid":"com.example.zindle"}])", 1, false},
      {R"([{"suspended":false},
           {"targetstoreidandroid":"b","suspended":true,"bundleid":"com.example.zindle"}])", 1, true},
      {R"([{"targetstoreidandroid":"b","suspended":true,"bundleid":"com.example.zindle"}])", 1, false},
      {"{not json", 0, false},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    ui.log.clear();
    WithConfig(c.config, c.skin);
    EXPECT_EQ(Dialogs(), c.shows ? 1u : 0u) << c.config << " skin " << c.skin;
    EXPECT_EQ(GameRedirectSystem::showingRedirectDilaog, c.shows) << c.config;
    // WithConfig makes a new backend for the next case, so the redirect of the old one is dropped
    // here.
    redirect.reset();
  }
}

TEST_F(RedirectTest, AForcedUpdateKeepsItsDialogAndAnOptionalOneCanBeDeclined) {
  // The target carries & and = on purpose: they must reach the store link as %26 and %3D, or they
  // would add a parameter of their own.
  WithConfig(R"([{"targetstoreidandroid":"com.example.next&x=1","suspended":true,"forceupdate":true,
                  "bundleid":"com.example.zindle","publishername":"P","skinIndex":2}])");
  ASSERT_TRUE(ui.lastOne);
  EXPECT_TRUE(ui.lastOne->keepDialog);
  EXPECT_EQ(redirect->publisher, "P");
  EXPECT_EQ(redirect->gameSkinIndex, 2);
  ui.lastOne->onOk();
  // A kept dialog can be confirmed again, and each press opens the store link once more.
  ui.lastOne->onOk();
  EXPECT_EQ(ui.opened, (std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.example.next%26x%3D1",
                                                 "https://play.google.com/store/apps/details?id=com.example.next%26x%3D1"}));
  redirect.reset();

  ui.opened.clear();
  // Here suspended is the text "true", which counts like the boolean, and without forceupdate the
  // dialog offers a second button for later.
  WithConfig(R"([{"targetstoreidandroid":"com.example.next","suspended":"true","bundleid":"com.example.zindle"}])");
  ASSERT_TRUE(ui.lastTwo);
  EXPECT_EQ(ui.log.back(), "dialog UPDATEGAMETITLE/DOWNLOADMESSAGE/DOWNLOAD/LATER");
  ui.lastTwo->onAnswer(false, false);
  EXPECT_FALSE(GameRedirectSystem::showingRedirectDilaog);
  EXPECT_TRUE(ui.opened.empty());

  // Disabled, it no longer listens; enabled again, the next setup shows the dialog again.
  redirect->SetEnabled(false);
  ui.log.clear();
  backend->Login(LoginType::Guest);
  transport.Flush();
  EXPECT_EQ(Dialogs(), 0u);
  redirect->SetEnabled(true);
  backend->Login(LoginType::Guest);
  transport.Flush();
  EXPECT_EQ(Dialogs(), 1u);
  ui.lastTwo->onAnswer(true, false);
  EXPECT_EQ(ui.opened.size(), 1u);
}

}  // namespace
}  // namespace zindle::testing
