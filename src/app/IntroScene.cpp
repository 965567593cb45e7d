/*
 * Builds the node tree of the intro scene: the splash, login, main menu and settings screens, the
 * windows opened over them, a tutorial hint and the dialog box. BuildIntroScene creates the
 * controller, then the builders add nodes below it and store in its fields the ones it needs
 * later. Presses travel the other way, through callbacks that hold a handle to the controller and
 * do nothing once it is gone. Where a layout depends on the screen's shape, a UIOrientationLayout
 * callback is told whether the screen is portrait and moves nodes that already exist, so it is
 * added after them.
 */
#include "app/IntroScene.h"

#include "app/AppServices.h"
#include "app/IntroScreenUIController.h"
#include "app/MenuWidgets.h"
#include "app/UIAchievementsPanel.h"
#include "app/UIFortuneWheelWindow.h"
#include "app/UIFriendsPanel.h"
#include "app/UILeaderboardPanel.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/Localization.h"
#include "engine/DrawnArt.h"
#include "engine/EffectPlayer.h"
#include "engine/Engine.h"
#include "engine/screens/DialogBox.h"
#include "engine/screens/UIScreen.h"
#include "engine/screens/UIWindow.h"
#include "engine/styles/UIFitInParent.h"
#include "engine/styles/UIFlashAnimation.h"
#include "engine/styles/UIImage.h"
#include "engine/styles/UIOrientationLayout.h"
#include "engine/styles/PlatformSpecificVisibility.h"
#include "engine/styles/ServiceSpecificVisibility.h"
#include "engine/styles/TableLayoutGroupDuelLayout.h"
#include "engine/styles/UIStyleLibrary.h"
#include "engine/styles/UITransform.h"
#include "game/Card.h"
#include "table/AvatarArt.h"

namespace zindle {

namespace {

using menu::KeyButton;
using menu::KeyLabel;
using menu::Label;
using menu::TextButton;

// Set by BuildIntroScene and read through CurrentIntroController. It is a handle and not a raw
// pointer because this variable outlives the scene's nodes. Building another intro scene replaces
// it, so it refers to the latest controller.
NodeHandle<IntroScreenUIController> currentController;

// The languages' own names, in the order of kAllLanguages.
constexpr const char* kLanguageNames[kLanguageCount] = {"English", "Fran\xC3\xA7" "ais", "Deutsch",
                                                         "Espa\xC3\xB1ol", "Italiano", "Portugu\xC3\xAAs"};

// One flag switches both the entry and the exit animation. The off-screen positions are set either
// way, 720 units below the centre, since y grows upwards here. The screen is fully configured
// before it is registered with the controller, and the builders fill it afterwards.
UIScreen* MakeScreen(IntroScreenUIController* c, UIScreens name, bool animated) {
  auto* screen = c->AddChild<UIScreen>(name);
  screen->hasEntryAnimation = animated;
  screen->hasExitAnimation = animated;
  screen->panelEntryPos = {0, -720};
  screen->panelExitPos = {0, -720};
  c->AddScreen(screen);
  return screen;
}

// What MakeWindow hands back to its caller. Both nodes are already in the tree, so these are plain
// pointers for adding more: contents go into the panel, while callbacks that resize the panel are
// attached to the window.
struct WindowParts {
  UIWindow* window;
  Image* panel;
};

// Makes the common frame of a window: a blocker, a panel on top of it, a title and an optional
// close button. The window is registered with the controller and left inactive, so building it
// shows nothing. The children's names "Title" and "CloseButton" matter, because ResizeWindowPanel
// finds them by name.
WindowParts MakeWindow(IntroScreenUIController* c, UIWindows name, LKeys title, Vec2 size,
                       std::function<void()> onClose) {
  auto* window = c->AddChild<UIWindow>(name);
  window->showBannerAd = false;
  window->panelEntryPos = {0, -720};
  window->panelExitPos = {0, -720};
  menu::Blocker(window);
  Image* panel = menu::PanelBackground(window, "Panel", {0, 0}, size);
  panel->AddChild<UIFitInParent>();  // whole on a narrow screen
  // The title is 180 narrower than the panel, 90 on each side, which keeps it clear of the close
  // button. On a 900 wide panel the title ends at x 360, and the 64 wide button, centred on 400,
  // begins at 368.
  KeyLabel(panel, "Title", title, {0, size.y / 2 - 45}, {size.x - 180, 60}, "Subtitle", 38);
  // An empty function means a window without an X, as for the guest login, which passes {}.
  if (onClose) {
    UIButton* close = TextButton(panel, "CloseButton", "X", {size.x / 2 - 50, size.y / 2 - 45}, {64, 64},
                                 std::move(onClose), "Secondary");
    close->SetSize({64, 64});
  }
  c->AddWindow(window);
  window->SetActive(false);
  return {window, panel};
}

// Gives a window's panel another size (a tall one on a portrait screen), its title and close
// button kept at the top.
void ResizeWindowPanel(Image* panel, Vec2 size) {
  // The panel's art is drawn for one given size, so a new rectangle needs new art as well. The
  // offsets of 45 and 50 are those of MakeWindow: at 700 by 1180 the title goes to y 545 and the
  // close button to {300, 545}. A child that is not found is skipped, so a panel without a close
  // button may be passed too.
  panel->SetSizeDelta(size);
  PanelStyle style;
  style.fill = Color::RGBA8(32, 44, 70);
  panel->SetArt(DrawnArt::Panel(style, size));
  if (Node* title = panel->FindChild("Title")) title->SetAnchoredPosition({0, size.y / 2 - 45});
  if (Node* close = panel->FindChild("CloseButton")) close->SetAnchoredPosition({size.x / 2 - 50, size.y / 2 - 45});
}

// A table of buttons, its top left corner at `topLeft` of the parent's centre; each row is
// added with TableRow.
TableLayoutGroupDuelLayout* ButtonTable(Node* parent, const std::string& name, Vec2 topLeft,
                                        TableLayoutSetting landscape, TableLayoutSetting portrait) {
  auto* table = parent->AddChild<TableLayoutGroupDuelLayout>(name);
  table->SetAnchor({0.5f, 0.5f});
  // The pivot at the top left makes the position mean that corner, so the table can grow right and
  // down without moving its start.
  table->SetPivot({0, 1});
  table->SetAnchoredPosition(topLeft);
  table->SetRaycastTarget(false);
  // Both settings are kept on the table, so a turn of the screen needs only a switch between them
  // and no rebuilt buttons.
  table->landscapeSetting = std::move(landscape);
  table->portraitSetting = std::move(portrait);
  return table;
}

Node* TableRow(TableLayoutGroupDuelLayout* table) {
  // The name comes from the number of children before this row is added, so a new table gets
  // "Row0", then "Row1". The buttons a caller adds to the row can be given position {0, 0}, as the
  // table places them.
  Node* row = table->AddChild<Node>("Row" + std::to_string(table->Children().size()));
  row->SetSizeDelta({0, 0});  // as tall as the table's row height
  row->SetRaycastTarget(false);
  return row;
}

// Shared by the guest login and the profile editor, so both accept names of the same length, at
// most 16 characters. The text colour is set to a dark one because the field's background is
// light.
InputField* NameField(Node* parent, Vec2 pos) {
  auto* field = parent->AddChild<InputField>("NameField");
  field->Place({0.5f, 0.5f}, pos, {460, 64});
  field->SetArt(DrawnArt::RoundedRect(14));
  field->SetColor(Color::RGBA8(230, 235, 245));
  field->SetCharacterLimit(16);
  field->SetPlaceholder(Game::GetLocTxt(LKeys::ENTERTHEGUESTNAME));
  if (Text* t = field->TextComponent()) t->SetColor(Color::RGBA8(20, 30, 50));
  return field;
}

// BuildSplashArt knows nothing of the controller; this wrapper starts the spinner's clip and gives
// the controller the three parts it has to reach afterwards.
void BuildSplash(IntroScreenUIController* c, UIScreen* splash) {
  const SplashParts parts = BuildSplashArt(splash);
  parts.spinner->Play("loading_spinner", LoopModes::Loop);
  c->splashScreenStatusLabel = parts.status;
  c->splashArt = parts.art;
  c->splashSpinner = parts.spinner;
}

// Builds two groups in the same area of the screen: the language choice, visible from the start,
// and the guest login button, hidden at first. Choosing a language calls ChangeLanguage and then
// ShowLoginScreenButtons on the controller.
void BuildLogin(IntroScreenUIController* c, UIScreen* login) {
  const UIStyleLibrary& styles = UIStyleLibrary::Current();
  auto* title = login->AddChild<UIText>("Title", styles.Text("Title"), "ZINDLE");
  // The game's name is the same in every language, so this text is kept out of localization.
  title->overrideLocalization = true;
  title->SetTextData(styles.TextData("GameTitle"));
  title->Place({0.5f, 0.5f}, {0, 230}, {900, 140});

  auto* langs = login->AddChild<Node>("SelectLangButtons");
  langs->Stretch();
  KeyLabel(langs, "SelectLanguage", LKeys::SELECTLANGUAGE, {0, 110}, {700, 56}, "Subtitle", 36);
  NodeHandle<IntroScreenUIController> self = c->Handle<IntroScreenUIController>();
  // The index ties together the language code, its displayed name and the controller's button
  // slot, so the three arrays must keep one order. Each callback copies its own code, which is why
  // it stays right after the loop has ended.
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    const LanguageCode code = kAllLanguages[i];
    // Three columns, filled row by row. Index 4 is column 1 of row 1, which gives x -330 + 330 = 0
    // and y 10 - 110 = -100.
    const float x = -330.0f + 330.0f * static_cast<float>(i % 3);
    const float y = 10.0f - 110.0f * static_cast<float>(i / 3);
    // Placed for the screen's shape below.
    c->splashscreenLangButtons[i] = TextButton(langs, std::string("Lang_") + std::string(LanguageCodeName(code)),
                                               kLanguageNames[i], {x, y}, {300, 84}, [self, code] {
                                                 if (IntroScreenUIController* ctl = self.Get()) {
                                                   ctl->ChangeLanguage(code);
                                                   ctl->ShowLoginScreenButtons();
                                                 }
                                               });
  }
  c->selectLangButtons = langs;
  // Three columns on a wide screen, two on a tall one.
  login->AddChild<UIOrientationLayout>([title](bool portrait) { title->SetSizeDelta({portrait ? 680.0f : 900.0f, 140}); });
  // The group shows on the splash too (an offline build's first launch): it lays itself out.
  langs->AddChild<UIOrientationLayout>([self](bool portrait) {
    // The callback can run again whenever the shape changes, so it looks the controller up each
    // time and reads the buttons from its fields instead of keeping pointers to them.
    IntroScreenUIController* ctl = self.Get();
    if (!ctl) return;
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      UIButton* b = ctl->splashscreenLangButtons[i];
      if (!b) continue;
      // Column and row are worked out again from the index for the new shape. Index 4 sits in
      // column 1, row 1 on a wide screen, but in column 0, row 2 on a tall one, at {-165, -210}.
      const auto col = static_cast<float>(portrait ? i % 2 : i % 3);
      const auto row = static_cast<float>(portrait ? i / 2 : i / 3);
      b->SetAnchoredPosition(portrait ? Vec2{-165.0f + 330.0f * col, 10.0f - 110.0f * row}
                                      : Vec2{-330.0f + 330.0f * col, 10.0f - 110.0f * row});
    }
  });

  auto* buttons = login->AddChild<Node>("LoginButtons");
  buttons->Stretch();
  KeyButton(buttons, "LoginAsGuest", LKeys::LOGINASGUEST, {0, -40}, {420, 84}, [self] {
    if (IntroScreenUIController* ctl = self.Get()) ctl->LoginAsGuest();
  });
  // The guest button at y -40 would overlap the language rows at 10 and -100, so only one of the
  // two groups can be on show at a time.
  buttons->SetActive(false);
  c->loginButtons = buttons;
}

// Builds the profile bar, the play buttons and the row of menu buttons, all placed for a landscape
// screen first. The callback at the end then moves the same nodes for either shape, so a position
// changed here must be changed there as well.
void BuildMainMenu(IntroScreenUIController* c, UIScreen* menuScreen, const AppServices& services) {
  NodeHandle<IntroScreenUIController> self = c->Handle<IntroScreenUIController>();
  // Turns a controller method into a button callback. The returned function keeps copies of the
  // handle and of the method pointer, not references, so it stays valid after this builder has
  // returned. The handle is checked at the press, not when the callback is made.
  auto call = [self](void (IntroScreenUIController::*fn)()) {
    return [self, fn] {
      if (IntroScreenUIController* ctl = self.Get()) (ctl->*fn)();
    };
  };

  // The profile bar across the top.
  Image* bar = menu::PanelBackground(menuScreen, "ProfileBar", {0, 300}, {1240, 110});
  auto* picture = bar->AddChild<UIButton>("PlayerProfileButton");
  picture->Place({0, 0.5f}, {70, 0}, {90, 90});
  picture->SetArt(DrawnArt::Circle());
  picture->SetColor(Color::RGBA8(60, 80, 120));
  picture->onButtonPressAction.Subscribe(call(&IntroScreenUIController::ShowPlayerProfileWindow)).Release();
  auto* avatar = picture->AddChild<Image>("Avatar");
  // An inset of 6 on every side leaves the 90 wide button showing as a ring around a 78 wide
  // avatar. The avatar takes no raycasts, so that a press on it reaches the button underneath.
  avatar->Stretch({6, 6}, {6, 6});
  avatar->SetArt(GuestAvatarArt(0));
  avatar->SetRaycastTarget(false);
  c->mainMenuProfileImage = avatar;
  c->playerProfileButton = picture;
  c->mainMenuProfileNameLabel = Label(bar, "PlayerName", "", {0, 0}, {260, 50}, "Subtitle", 34);
  // Label places from the parent's centre, so Place is called again to anchor the text to the
  // bar's left edge. The same is done for the level, the coins and the free coins button, which
  // lets the bar change its width without its contents drifting from their edges.
  c->mainMenuProfileNameLabel->Place({0, 0.5f}, {260, 18}, {260, 50});
  c->mainMenuProfileNameLabel->SetAlignment(HAlign::Left);
  auto* slider = bar->AddChild<Slider>("LevelSlider");
  slider->Place({0, 0.5f}, {300, -26}, {300, 22});
  // The slider only displays progress; the player must not be able to drag it.
  slider->SetSliderInteractable(false);
  c->mainMenuProfileLevelSlider = slider;
  c->mainMenuLevelLabel = Label(bar, "Level", Game::GetLocTxt(LKeys::LEVEL) + " 1", {0, 0}, {170, 40}, "Body", 26);
  c->mainMenuLevelLabel->Place({0, 0.5f}, {550, -26}, {170, 40});
  c->mainMenuLevelLabel->SetAlignment(HAlign::Left);
  // The word for the level differs in length between languages. With wrapping off and best fit on,
  // a long one is shrunk to stay on one line beside the slider.
  c->mainMenuLevelLabel->SetWrap(false);
  c->mainMenuLevelLabel->SetBestFit(true, 12);

  auto* coin = bar->AddChild<Image>("CoinIcon");
  coin->SetArt(DrawnArt::Coin());
  coin->Place({1, 0.5f}, {-300, 0}, {56, 56});
  c->mainMenuCoinsLabel = Label(bar, "Coins", "0", {0, 0}, {200, 56}, "Subtitle", 38);
  c->mainMenuCoinsLabel->Place({1, 0.5f}, {-170, 0}, {200, 56});
  auto* chips = bar->AddChild<EffectPlayer>("ChipsAnimation");
  chips->Place({1, 0.5f}, {-300, 0}, {120, 120});
  c->chipsAnimation = chips;
  c->freeChipsButton = KeyButton(bar, "FreeChipsButton", LKeys::FREECOINS, {0, 0}, {170, 64},
                                 call(&IntroScreenUIController::ShowRewardAd), "Secondary");
  c->freeChipsButton->Place({1, 0.5f}, {-460, 0}, {170, 64});

  // Play.
  auto* play = KeyButton(menuScreen, "PlayButton", LKeys::SINGLE, {0, 110}, {460, 110},
                         [self] {
                           if (IntroScreenUIController* ctl = self.Get()) ctl->PlayOfflineGame(true);
                         });
  // The button was made with the key SINGLE alone; the compose function replaces that with the
  // full phrase. The cast fails harmlessly if the button's text is of another kind, and the label
  // then keeps the plain key.
  if (auto* label = dynamic_cast<LocalizedText*>(play->ButtonText()))
    // One whole text: the grammar of "single" and "player" differs from language to language.
    label->SetCompose([] { return Localization::Instance().GetLocalizedString("SINGLEPLAYER"); });
  KeyButton(menuScreen, "NewGameButton", LKeys::NEWGAME, {0, -10}, {360, 80}, [self] {
    if (IntroScreenUIController* ctl = self.Get()) ctl->PlayNewOfflineGame();
  }, "Secondary");
  // Online: a random room, and a private room by code.
  c->playOnlineButton = KeyButton(menuScreen, "PlayOnlineButton", LKeys::ONLINE, {-430, 110}, {300, 96}, [self] {
    if (IntroScreenUIController* ctl = self.Get()) ctl->PlayOnlineRandom();
  });
  c->privateGameButton = KeyButton(menuScreen, "PrivateGameButton", LKeys::PRIVATEGAME, {430, 110}, {300, 96}, [self] {
    if (IntroScreenUIController* ctl = self.Get()) ctl->PlayOnlinePrivate();
  });

  // The row of menu buttons.
  struct Entry {
    // One row of the table below: the node's name, the key of its text, the controller method it
    // calls, and the controller field that receives the button. The field may be null for a button
    // the controller needs no separate pointer to, as with Settings.
    const char* name;
    LKeys key;
    void (IntroScreenUIController::*fn)();
    UIButton* IntroScreenUIController::*field;
  };
  const Entry entries[] = {
      {"SettingsButton", LKeys::SETTINGS, &IntroScreenUIController::ShowSettingsScreen, nullptr},
      {"LeaderboardButton", LKeys::LEADERBOARD, &IntroScreenUIController::ShowLeaderboardWindow,
       &IntroScreenUIController::leaderboardButton},
      {"AchievementsButton", LKeys::ACHIEVEMENTS, &IntroScreenUIController::ShowAchievementsWindow,
       &IntroScreenUIController::achievementsButton},
      {"NewsButton", LKeys::NEWS, &IntroScreenUIController::ShowTitleNewsWindow, &IntroScreenUIController::newsButton},
      {"FriendsButton", LKeys::FRIENDS, &IntroScreenUIController::ShowFriendsWindow,
       &IntroScreenUIController::friendsButton},
      {"LuckyDrawButton", LKeys::LUCKYDRAW, &IntroScreenUIController::ShowFreeRewardWindow,
       &IntroScreenUIController::freeRewardButton},
      {"ShareButton", LKeys::SHARE, &IntroScreenUIController::ShareOnFacebook,
       &IntroScreenUIController::shareOnFacebookButton},
  };
  // The count comes from the table, so adding an entry is enough to widen the row. Seven buttons
  // of 166 with six gaps of 12 take 1234 units, so the first is centred at -617 + 83 = -534 and
  // the last at 534.
  const int count = static_cast<int>(std::size(entries));
  const float width = 166, gap = 12;
  const float total = static_cast<float>(count) * width + static_cast<float>(count - 1) * gap;
  for (int i = 0; i < count; ++i) {
    const Entry& e = entries[i];
    UIButton* b = KeyButton(menuScreen, e.name, e.key, {-total / 2 + width / 2 + (width + gap) * static_cast<float>(i), -170},
                            {width, 76}, call(e.fn), "Primary");
    // Writes through the pointer to member, which fills leaderboardButton, newsButton and the rest
    // in one loop. Each button also joins menuRowButtons, named field or not, so the orientation
    // callback can resize them all.
    if (e.field) c->*(e.field) = b;
    c->menuRowButtons.push_back(b);
  }
  c->menuRowY = -170;
  c->menuRowButtonWidth = width;
  // What needs the account shows only in a build with our backend, and what needs rooms only
  // with the room service as well.
  const bool backend = services.online(), rooms = services.online() && services.multiplayer();
  // These fields are filled by the loop above, so the visibility rules can only be attached after
  // it. The room rule includes the backend one: without online services the friends button and
  // both online play buttons fall under a false condition too.
  for (UIButton* b : {c->shareOnFacebookButton, c->achievementsButton, c->leaderboardButton, c->newsButton})
    ServiceSpecificVisibility(b, Service::BACKEND, backend);
  for (UIButton* b : {c->playOnlineButton, c->privateGameButton, c->friendsButton})
    ServiceSpecificVisibility(b, Service::ROOMSERVICE, rooms);
  c->versionLabel = Label(menuScreen, "Version", "V", {0, 0}, {200, 30}, "Body", 20);
  c->versionLabel->Place({0, 0}, {110, 90}, {200, 30});
  c->versionLabel->SetAlignment(HAlign::Left);

  // A portrait screen: the profile bar in two rows along the top, the play buttons in a column,
  // the menu buttons four a row.
  UIButton* newGame = dynamic_cast<UIButton*>(menuScreen->FindChild("NewGameButton"));
  menuScreen->AddChild<UIOrientationLayout>([=](bool portrait) {
    // The other pointers are captured as they are, because they point to nodes below menuScreen,
    // the parent of this layout as well. The controller is reached through its handle, like in the
    // button callbacks.
    IntroScreenUIController* ctl = self.Get();
    if (!ctl) return;
    const Vec2 barSize = portrait ? Vec2{700, 200} : Vec2{1240, 110};
    // The anchor changes with the shape, not just the offset. In portrait the bar hangs from the
    // top edge: its centre is 130 below and it is 200 high, which leaves 30 units free above it.
    // In landscape it is placed from the screen's centre.
    if (portrait) {
      bar->Place({0.5f, 1}, {0, -130}, barSize);
    } else {
      bar->Place({0.5f, 0.5f}, {0, 300}, barSize);
    }
    bar->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(32, 44, 70)}, barSize));
    // Splits the bar into two rows in portrait by shifting everything on the left up by 45 and
    // everything on the right down by 50. The name goes from y 18 to 63 and the slider from -26 to
    // 19, while the coins drop to -50. In landscape both shifts are 0 and the contents share one
    // row.
    const float left = portrait ? 45 : 0, right = portrait ? -50 : 0;
    picture->SetAnchoredPosition({70, left});
    ctl->mainMenuProfileNameLabel->SetAnchoredPosition({260, 18 + left});
    slider->SetAnchoredPosition({300, -26 + left});
    ctl->mainMenuLevelLabel->SetAnchoredPosition({550, -26 + left});
    coin->SetAnchoredPosition({-300, right});
    ctl->mainMenuCoinsLabel->SetAnchoredPosition({-170, right});
    chips->SetAnchoredPosition({-300, right});
    ctl->freeChipsButton->SetAnchoredPosition({-460, right});
    play->SetAnchoredPosition(portrait ? Vec2{0, 250} : Vec2{0, 110});
    if (newGame) newGame->SetAnchoredPosition(portrait ? Vec2{0, 140} : Vec2{0, -10});
    ctl->playOnlineButton->SetAnchoredPosition(portrait ? Vec2{-170, 20} : Vec2{-430, 110});
    ctl->privateGameButton->SetAnchoredPosition(portrait ? Vec2{170, 20} : Vec2{430, 110});
    // The row's values for this shape are stored on the controller before LayOutMenuRow is called.
    // Calling it earlier would place the buttons with the values of the previous shape. Button
    // heights are kept; only the width changes, from 166 to 220 in portrait.
    ctl->menuRowY = portrait ? -130 : -170;
    ctl->menuRowMax = portrait ? 3 : 8;
    ctl->menuRowButtonWidth = portrait ? 220 : 166;
    for (UIButton* b : ctl->menuRowButtons) b->SetSizeDelta({ctl->menuRowButtonWidth, b->SizeDelta().y});
    ctl->LayOutMenuRow();
  });
}

// Builds one panel holding the sound switches, the languages, the links and the account buttons.
// Nodes are named here because the orientation callback finds most of them again by name, so a
// renamed button would silently stay at its landscape place.
void BuildSettings(IntroScreenUIController* c, UIScreen* settings, const AppServices& services) {
  NodeHandle<IntroScreenUIController> self = c->Handle<IntroScreenUIController>();
  auto call = [self](void (IntroScreenUIController::*fn)()) {
    return [self, fn] {
      if (IntroScreenUIController* ctl = self.Get()) (ctl->*fn)();
    };
  };
  Image* panel = menu::PanelBackground(settings, "Panel", {0, 0}, {1100, 640});
  panel->AddChild<UIFitInParent>();
  KeyLabel(panel, "Title", LKeys::SETTINGS, {0, 270}, {600, 60}, "Subtitle", 40);
  TextButton(panel, "BackButton", "X", {500, 270}, {64, 64}, [self] {
    if (IntroScreenUIController* ctl = self.Get()) ctl->HandleBack();
  }, "Secondary");

  // Makes a switch from a button with a tick box beside it, and returns the tick through the
  // reference, straight into a field of the controller. The lambda captures by reference, which is
  // fine as it is used only inside this function; the press callback itself comes from call and
  // holds copies.
  auto toggle = [&](const char* name, LKeys key, float y, void (IntroScreenUIController::*fn)(), Node*& tick) {
    UIButton* b = KeyButton(panel, name, key, {-330, y}, {300, 76}, call(fn), "Primary");
    auto* box = b->AddChild<Image>("Box");
    box->SetArt(DrawnArt::RoundedRect(8));
    box->SetColor(Color::RGBA8(20, 30, 52));
    // Anchored to the button's right edge and centred 40 beyond it, so the 50 wide box starts 15
    // units outside the button.
    box->Place({1, 0.5f}, {40, 0}, {50, 50});
    b->TagNonButtonChild(box);
    auto* mark = box->AddChild<Image>("TickMark");
    mark->SetArt(DrawnArt::Checkmark());
    mark->SetColor(Color::RGBA8(90, 220, 120));
    mark->Stretch();
    b->TagNonButtonChild(mark);
    tick = mark;
  };
  toggle("MusicToggle", LKeys::MUSIC, 160, &IntroScreenUIController::ToggleMusic, c->toggleMusicTickMark);
  toggle("SFXToggle", LKeys::SFX, 60, &IntroScreenUIController::ToggleSFX, c->toggleSFXTickMark);

  // The languages two a row, in a table whose spacing follows the screen's shape.
  auto* languages = ButtonTable(panel, "Languages", {5, 198}, {{230, 230}, 20, 19, 76}, {{230, 230}, 50, 14, 76});
  // A new row begins at each even index, so languages 0 and 1 share the first row, 2 and 3 the
  // second, 4 and 5 the third. The first index is even, so the row is set before it is used.
  Node* row = nullptr;
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    const LanguageCode code = kAllLanguages[i];
    if (i % 2 == 0) row = TableRow(languages);
    c->langButtons[i] = TextButton(row,
                                   std::string("SettingsLang_") + std::string(LanguageCodeName(code)),
                                   kLanguageNames[i], {0, 0}, {230, 76}, [self, code] {
                                     if (IntroScreenUIController* ctl = self.Get()) ctl->ChangeLanguage(code);
                                   }, "Secondary");
  }
  KeyButton(panel, "HowToPlayButton", LKeys::HOWTOPLAY, {-330, -60}, {300, 76},
            call(&IntroScreenUIController::ShowHowToPlayWindow));
  KeyButton(panel, "GameRulesButton", LKeys::GAMERULES, {-330, -150}, {300, 76},
            call(&IntroScreenUIController::ShowGameRulesWindow));
  KeyButton(panel, "TermsButton", LKeys::TERMSOFUSE, {0, -150}, {300, 76},
            call(&IntroScreenUIController::ShowTermsOfUse));
  KeyButton(panel, "FacebookPageButton", LKeys::FACEBOOKPAGE, {330, -150}, {300, 76},
            call(&IntroScreenUIController::ShowFacebookPage));
  c->logoutButton = KeyButton(panel, "LogoutButton", LKeys::LOGOUT, {0, -245}, {300, 76},
                              call(&IntroScreenUIController::LogOutFromBackend), "Secondary");
  // Created without text; the controller keeps the pointer, through which a caption can be set.
  c->microphoneButton = TextButton(panel, "MicrophoneButton", "", {330, -245}, {300, 76},
                                   call(&IntroScreenUIController::ChooseNextMicrophone), "Secondary");
  ServiceSpecificVisibility(c->logoutButton, Service::BACKEND, services.online());
  // The voice of private rooms goes through the room service.
  ServiceSpecificVisibility(c->microphoneButton, Service::ROOMSERVICE, services.online() && services.voiceChat());

  // A portrait screen: one column of the two switches, the languages two a row, the links two a
  // row, instead of three columns side by side.
  settings->AddChild<UIOrientationLayout>([self, panel, languages](bool portrait) {
    IntroScreenUIController* ctl = self.Get();
    if (!ctl) return;
    const Vec2 size = portrait ? Vec2{700, 900} : Vec2{1100, 640};
    // This must come before the placements below, because it also moves the title: to y 275 in
    // landscape, which the next steps set to 270. The button here is called "BackButton", not
    // "CloseButton", so the resize does not find it and it needs its own placement.
    ResizeWindowPanel(panel, size);
    // Picks one of two positions for a child found by name, and ignores a name that is not there.
    const auto at = [panel](const char* name, Vec2 landscape, Vec2 tall, bool isPortrait) {
      if (Node* n = panel->FindChild(name)) n->SetAnchoredPosition(isPortrait ? tall : landscape);
    };
    at("Title", {0, 270}, {0, 400}, portrait);
    at("BackButton", {500, 270}, {300, 400}, portrait);
    // In portrait the switches stand at x -40 and not at 0, to balance the tick box: the button
    // and its box together reach from -190 to 175.
    at("MusicToggle", {-330, 160}, {-40, 290}, portrait);
    at("SFXToggle", {-330, 60}, {-40, 200}, portrait);
    at("HowToPlayButton", {-330, -60}, {-170, -210}, portrait);
    at("GameRulesButton", {-330, -150}, {170, -210}, portrait);
    at("TermsButton", {0, -150}, {-170, -300}, portrait);
    at("FacebookPageButton", {330, -150}, {170, -300}, portrait);
    at("LogoutButton", {0, -245}, {-170, -390}, portrait);
    at("MicrophoneButton", {330, -245}, {170, -390}, portrait);
    // The table's top left corner; its rows and columns come from its setting of the shape.
    languages->SetAnchoredPosition(portrait ? Vec2{-255, 118} : Vec2{5, 198});
    // The corner and the setting must change together. In portrait two columns of 230 with 50
    // between them are 510 wide, so a corner at x -255 centres the table in the panel.
    languages->TakeSettingOfOrientation();
  });
}

// Builds every window of the intro, each in its own block so that names such as w, panel and
// slider can be used again. The windows all start hidden from MakeWindow; what a block adds is the
// contents and the pointers the controller fills or reads later.
void BuildWindows(IntroScreenUIController* c, AppServices& services) {
  NodeHandle<IntroScreenUIController> self = c->Handle<IntroScreenUIController>();
  auto call = [self](void (IntroScreenUIController::*fn)()) {
    return [self, fn] {
      if (IntroScreenUIController* ctl = self.Get()) (ctl->*fn)();
    };
  };
  // Makes the close callback for one window, with the window's name copied into it. Windows that
  // need more than a plain close pass their own function instead, such as the profile editor and
  // the room code window.
  auto closer = [self](UIWindows w) {
    return [self, w] {
      if (IntroScreenUIController* ctl = self.Get()) ctl->CloseWindow(w);
    };
  };

  {  // guest login
    WindowParts w = MakeWindow(c, UIWindows::GuestLoginWindow, LKeys::ENTERTHEGUESTNAME, {760, 620}, {});
    // Only an empty holder is made here; the controller receives it as the parent for the avatars.
    auto* avatars = w.panel->AddChild<Node>("GuestAvatars");
    avatars->Place({0.5f, 0.5f}, {0, 90}, {520, 260});
    c->guestAvatarParent = avatars;
    c->guestNameInputField = NameField(w.panel, {0, -120});
    KeyButton(w.panel, "SubmitButton", LKeys::SUBMIT, {0, -220}, {300, 80},
              call(&IntroScreenUIController::SubmitUserName));
  }
  {  // profile
    WindowParts w = MakeWindow(c, UIWindows::ProfileWindow, LKeys::PLAYERSTATS, {900, 600},
                               closer(UIWindows::ProfileWindow));
    auto* picture = w.panel->AddChild<Image>("ProfilePicture");
    picture->Place({0.5f, 0.5f}, {-280, 100}, {180, 180});
    picture->SetPreserveAspect(true);
    c->profileWindowPlayerProfileSprite = picture;
    // The loader shares its centre with the profile picture, and it is already playing when the
    // window is first shown.
    auto* loader = w.panel->AddChild<EffectPlayer>("ProfileLoader");
    loader->Place({0.5f, 0.5f}, {-280, 100}, {80, 80});
    loader->Play("loading_spinner", LoopModes::Loop);
    c->profileLoader = loader;
    c->profileWindowPlayerNameLabel = Label(w.panel, "PlayerName", "", {80, 160}, {420, 56}, "Subtitle", 38);
    // A pencil by the name: the window's one labelled button to edit the profile is below.
    c->profileWindowEditNameButton = TextButton(w.panel, "EditNameButton", "\u270E", {330, 160}, {72, 64},
                                                call(&IntroScreenUIController::ShowUpdateProfileWindow), "Secondary");
    c->profileWindowPlayerLevelLabel = Label(w.panel, "Level", "", {80, 70}, {420, 90}, "Body", 28);
    auto* slider = w.panel->AddChild<Slider>("LevelSlider");
    slider->Place({0.5f, 0.5f}, {80, 10}, {420, 22});
    slider->SetSliderInteractable(false);
    c->profileWindowProfileLevelSlider = slider;
    KeyLabel(w.panel, "CoinsTitle", LKeys::COINS, {-200, -80}, {260, 44}, "Body", 28);
    c->profileWindowPlayerCoinsLabel = Label(w.panel, "Coins", "0", {-200, -130}, {260, 50}, "Subtitle", 36);
    KeyLabel(w.panel, "GamesPlayedTitle", LKeys::GAMESPLAYED, {60, -80}, {260, 44}, "Body", 28);
    c->profileWindowGamePlayedStatsLabel = Label(w.panel, "GamesPlayed", "0", {60, -130}, {260, 50}, "Subtitle", 36);
    KeyLabel(w.panel, "WinsTitle", LKeys::WINCOUNT, {300, -80}, {220, 44}, "Body", 28);
    c->profileWindowWinCountLabel = Label(w.panel, "Wins", "0", {300, -130}, {220, 50}, "Subtitle", 36);
    // The friend code others type to add this player, and the field to add another by theirs.
    c->profileWindowFriendCodeLabel = Label(w.panel, "FriendCode", "", {-280, -20}, {300, 36}, "Body", 22);
    auto* codeField = w.panel->AddChild<InputField>("AddByCodeField");
    codeField->Place({0.5f, 0.5f}, {-80, -185}, {380, 48});
    codeField->SetArt(DrawnArt::RoundedRect(12));
    codeField->SetColor(Color::RGBA8(230, 235, 245));
    codeField->SetCharacterLimit(24);
    codeField->SetPlaceholder("XXXX-XXXX");
    if (Text* t = codeField->TextComponent()) t->SetColor(Color::RGBA8(20, 30, 50));
    c->addByCodeInputField = codeField;
    KeyButton(w.panel, "AddByCodeButton", LKeys::INVITE, {220, -185}, {200, 52},
              call(&IntroScreenUIController::AddFriendByCode), "Secondary");
    c->updateProfileButton = KeyButton(w.panel, "UpdateProfileButton", LKeys::UPDATEPROFILE, {-200, -252}, {300, 64},
                                       call(&IntroScreenUIController::ShowUpdateProfileWindow));
    KeyButton(w.panel, "ProfileLogoutButton", LKeys::LOGOUT, {200, -252}, {300, 64},
              call(&IntroScreenUIController::LogOutFromBackend), "Secondary");
  }
  {  // profile editor
    // The X takes the controller's HandleBack path here, not a direct CloseWindow, just as the
    // back button of the settings does.
    WindowParts w = MakeWindow(c, UIWindows::UpdateProfileWindow, LKeys::UPDATEPROFILE, {760, 620}, [self] {
      if (IntroScreenUIController* ctl = self.Get()) ctl->HandleBack();
    });
    auto* avatars = w.panel->AddChild<Node>("UpdateAvatars");
    avatars->Place({0.5f, 0.5f}, {0, 90}, {520, 260});
    c->updateGuestAvatarParent = avatars;
    c->updateGuestNameInputField = NameField(w.panel, {0, -120});
    KeyButton(w.panel, "SaveButton", LKeys::SAVE, {0, -220}, {300, 80},
              call(&IntroScreenUIController::SubmitUpdateUserName));
  }
  {  // leaderboard
    WindowParts w = MakeWindow(c, UIWindows::LeaderboardWindow, LKeys::LEADERBOARD, {900, 660},
                               closer(UIWindows::LeaderboardWindow));
    // The panel gets the size of the window's frame and the same close action as its X, so it can
    // close the window from inside without knowing the controller. The friends and achievements
    // windows are put together in the same way.
    auto* panel = w.panel->AddChild<UILeaderboardPanel>(services.dialogs(), Vec2{900, 660});
    panel->closeWindow = closer(UIWindows::LeaderboardWindow);
    c->leaderboardPanel = panel;
  }
  {  // friends
    WindowParts w = MakeWindow(c, UIWindows::FriendsWindow, LKeys::FRIENDS, {900, 660}, closer(UIWindows::FriendsWindow));
    auto* panel = w.panel->AddChild<UIFriendsPanel>(services.dialogs(), Vec2{900, 660});
    panel->closeWindow = closer(UIWindows::FriendsWindow);
    c->friendsPanel = panel;
  }
  {  // achievements
    WindowParts w = MakeWindow(c, UIWindows::AchievementsWindow, LKeys::ACHIEVEMENTS, {900, 660},
                               closer(UIWindows::AchievementsWindow));
    auto* panel = w.panel->AddChild<UIAchievementsPanel>(services.dialogs(), Vec2{900, 660});
    panel->closeWindow = closer(UIWindows::AchievementsWindow);
    c->achievementsPanel = panel;
  }
  {  // news
    WindowParts w = MakeWindow(c, UIWindows::TitleNewsWindow, LKeys::NEWS, {860, 560}, closer(UIWindows::TitleNewsWindow));
    c->titleNewsTitleText = Label(w.panel, "NewsTitle", "", {0, 130}, {760, 60}, "Subtitle", 34);
    c->titleNewsBodyText = Label(w.panel, "NewsBody", "", {0, -60}, {760, 300}, "Body", 28);
    // News can run over many lines, so the body starts at the top left and not in the middle of
    // its area.
    c->titleNewsBodyText->SetAlignment(HAlign::Left, VAlign::Top);
  }
  {  // lucky draw
    WindowParts w = MakeWindow(c, UIWindows::DailyRewardWindow, LKeys::LUCKYDRAW, {1100, 640},
                               closer(UIWindows::DailyRewardWindow));
    // Built for landscape first, hence PanelSize(false); the callback below gives both the frame
    // and the wheel's contents the layout of the actual shape.
    auto* wheel = w.panel->AddChild<UIFortuneWheelWindow>(c->wheel(), UIFortuneWheelWindow::PanelSize(false));
    c->freeRewardWindow = wheel;
    // A tall screen: the wheel above its buttons, large, instead of beside them.
    w.window->AddChild<UIOrientationLayout>([panel = w.panel, wheel](bool portrait) {
      // The frame and its contents are changed in the same callback, so the two cannot disagree
      // about the shape.
      ResizeWindowPanel(panel, UIFortuneWheelWindow::PanelSize(portrait));
      wheel->LayOut(portrait);
    });
  }
  {  // game rules
    WindowParts w = MakeWindow(c, UIWindows::GameRulesWindow, LKeys::GAMERULES, {1000, 620},
                               closer(UIWindows::GameRulesWindow));
    auto* rules = KeyLabel(w.panel, "Rules", LKeys::GAMERULES, {0, -30}, {900, 460}, "Body", 26);
    // The label was created with the same key as the window's title; the compose function swaps
    // that for the long text.
    rules->SetCompose([] { return Localization::Instance().GetLocalizedString("GAMERULESTEXT"); });
    rules->SetAlignment(HAlign::Left, VAlign::Top);
    // The long text needs the height of a portrait screen rather than a smaller font.
    w.window->AddChild<UIOrientationLayout>([panel = w.panel, rules](bool portrait) {
      ResizeWindowPanel(panel, portrait ? Vec2{700, 1180} : Vec2{1000, 620});
      rules->Place({0.5f, 0.5f}, {0, -40}, portrait ? Vec2{640, 1040} : Vec2{900, 460});
    });
  }
  {  // stock size
    WindowParts w = MakeWindow(c, UIWindows::CardsCountSelectorWindow, LKeys::SELECTCARDS, {760, 640},
                               closer(UIWindows::CardsCountSelectorWindow));
    auto* list = w.panel->AddChild<Node>("CardsSelectionList");
    list->Place({0.5f, 0.5f}, {0, 0}, {700, 330});
    c->_cardsSelectionList = list;
    // The order must follow the sizes 5, 10, 15, 20, 25 and 30, because the loop works out the
    // number from the index and takes the caption from this array.
    const LKeys keys[6] = {LKeys::FIVECARDS,  LKeys::TENCARDS,        LKeys::FIFTEENCARDS,
                           LKeys::TWENTYCARDS, LKeys::TWENTYFIVECARDS, LKeys::THIRTYCARDS};
    // Two a row; the same table on either shape (the window is narrow enough for both).
    const TableLayoutSetting cells{{300, 300}, 40, 26, 84};
    // The corner centres the table in the list. Two columns of 300 with 40 between them are 640
    // wide, so the left edge is at -320; three rows of 84 with 26 between them are 304 high, so
    // the top is at 152.
    auto* table = ButtonTable(list, "CardsTable", {-320, 152}, cells, cells);
    Node* row = nullptr;
    for (int i = 0; i < 6; ++i) {
      // Index 0 stands for 5 cards and index 5 for 30. The callback copies this number and passes
      // it to SelectCardsCount.
      const int size = 5 * (i + 1);
      if (i % 2 == 0) row = TableRow(table);
      c->_selectStockCardsCountButtons[static_cast<std::size_t>(i)] =
          KeyButton(row, "Cards" + std::to_string(size), keys[i], {0, 0}, {300, 84}, [self, size] {
                      if (IntroScreenUIController* ctl = self.Get()) ctl->SelectCardsCount(size);
                    });
      // Only the first is open while the lesson is being started.
      c->_selectStockCardsCountButtons[static_cast<std::size_t>(i)]->disabledReason = [] {
        // A function and not a fixed string, so the text is looked up in the language in use when
        // the reason is asked for.
        return Localization::Instance().GetLocalizedString("TUTORIALFIVECARDS");
      };
    }
    auto* timer = w.panel->AddChild<Node>("UseMPTimerPanel");
    timer->Place({0.5f, 0.5f}, {0, -235}, {700, 80});
    KeyLabel(timer, "UseTimer", LKeys::USEGAMETIMER, {-150, 0}, {300, 60}, "Body", 28);
    UIButton* toggle = KeyButton(timer, "TimerToggle", LKeys::OFF, {150, 0}, {180, 70},
                                 call(&IntroScreenUIController::ToggleUseGameTimer), "Secondary");
    c->useMPTimerLabel = toggle->ButtonText();
    // The timer and player count panels are both created hidden and handed to the controller, so
    // the plain card choice shows without them.
    timer->SetActive(false);
    c->useMPTimerPanel = timer;
    auto* players = w.panel->AddChild<Node>("PlayersCountPanel");
    players->Place({0.5f, 0.5f}, {0, 180}, {700, 80});
    KeyLabel(players, "SelectPlayers", LKeys::SELECTNUMOFPLAYERS, {-170, 0}, {320, 60}, "Body", 28);
    // Addresses of the controller's three named fields, so the loop can fill them by index. For n
    // = 3 the button goes into threePlayersButton and stands at x 60 + 100 = 160.
    UIButton** fields[3] = {&c->twoPlayersButton, &c->threePlayersButton, &c->fourPlayersButton};
    for (int n = 2; n <= 4; ++n) {
      *fields[n - 2] = TextButton(players, "Players" + std::to_string(n), std::to_string(n),
                                  {60.0f + 100.0f * static_cast<float>(n - 2), 0}, {84, 70}, [self, n] {
                                    if (IntroScreenUIController* ctl = self.Get())
                                      ctl->startFlow().SelectPrivateRoomPlayersCount(static_cast<float>(n));
                                  }, "Secondary");
    }
    players->SetActive(false);
    c->createPrivateRoomPlayersCountPanel = players;
  }
  {  // the code of a new private room, to share
    // The buttons of this window, the X included, go to the start flow and not to the controller's
    // own window methods, since a private room already has its code by now and closing concerns
    // the room as well.
    WindowParts w = MakeWindow(c, UIWindows::SharePrivateRoomCodeWindow, LKeys::SHAREROOMCODE, {760, 560}, [self] {
      if (IntroScreenUIController* ctl = self.Get()) ctl->startFlow().CloseSharePrivateGameWindow();
    });
    KeyLabel(w.panel, "RoomCodeTitle", LKeys::ROOMCODE, {0, 140}, {600, 50}, "Body", 30);
    c->privateRoomCodeShareLabel = Label(w.panel, "RoomCode", "", {0, 70}, {600, 90}, "Title", 72);
    c->_versionInfoHintTextInShareWindow = KeyLabel(w.panel, "VersionHint", LKeys::MAKESUREYOUAREONSAMEVERSION, {0, -10},
                                                    {680, 60}, "Body", 22);
    KeyButton(w.panel, "CopyCodeButton", LKeys::COPYROOMCODE, {-180, -110}, {300, 80}, [self] {
      if (IntroScreenUIController* ctl = self.Get()) ctl->startFlow().CopyPrivateRoomCode();
    }, "Secondary");
    KeyButton(w.panel, "ShareCodeButton", LKeys::SHARE, {180, -110}, {300, 80}, [self] {
      if (IntroScreenUIController* ctl = self.Get()) ctl->startFlow().SharePrivateRoomCode();
    }, "Secondary");
    KeyButton(w.panel, "WaitButton", LKeys::CONTINUE, {0, -210}, {360, 84}, [self] {
      if (IntroScreenUIController* ctl = self.Get()) ctl->startFlow().WaitInPrivateGame();
    });
  }
  {  // joining a private room by its code
    WindowParts w = MakeWindow(c, UIWindows::EnterPrivateRoomCodeWindow, LKeys::ENTERROOMCODE, {760, 480},
                               closer(UIWindows::EnterPrivateRoomCodeWindow));
    auto* field = w.panel->AddChild<InputField>("RoomCodeField");
    field->Place({0.5f, 0.5f}, {0, 60}, {360, 80});
    field->SetArt(DrawnArt::RoundedRect(14));
    field->SetColor(Color::RGBA8(230, 235, 245));
    // The code field takes at most 8 characters. Joining passes no text along: JoinPrivateRoom is
    // called without arguments, and the controller holds the field.
    field->SetCharacterLimit(8);
    field->SetPlaceholder(Game::GetLocTxt(LKeys::ROOMCODE));
    if (Text* t = field->TextComponent()) t->SetColor(Color::RGBA8(20, 30, 50));
    c->privateRoomCodeInputField = field;
    c->_versionInfoHintTextInJoinWindow = KeyLabel(w.panel, "VersionHint", LKeys::MAKESUREYOUAREONSAMEVERSION, {0, -30},
                                                   {680, 60}, "Body", 22);
    KeyButton(w.panel, "JoinButton", LKeys::JOIN, {0, -140}, {300, 84}, [self] {
      if (IntroScreenUIController* ctl = self.Get()) ctl->JoinPrivateRoom();
    });
  }
}

void BuildTutorialOverlay(IntroScreenUIController* c) {
  auto* canvas = c->AddChild<Node>("TutorialCanvas");
  canvas->Stretch();
  // The canvas covers the whole screen, so it must give up raycasts; otherwise it would take the
  // presses meant for the menu below it. The hint's background and text do the same.
  canvas->SetRaycastTarget(false);
  auto* panel = canvas->AddChild<Node>("TutorialPanel0");
  panel->Place({0.5f, 0.5f}, {0, -300}, {1000, 110});
  panel->AddChild<UIFitInParent>();
  auto* bg = panel->AddChild<Image>("Background");
  bg->Stretch();
  bg->SetArt(DrawnArt::RoundedRect(20));
  bg->SetColor(Color::RGBA8(250, 210, 90).WithAlpha(0.95f));
  bg->SetRaycastTarget(false);
  auto* text = KeyLabel(panel, "Text", LKeys::LEARNTOPLAY, {0, 0}, {940, 90}, "Body", 30);
  // Joins two translated texts on separate lines, the invitation to learn and the five card
  // choice, so no extra key is needed for the hint.
  text->SetCompose([] { return Game::GetLocTxt(LKeys::LEARNTOPLAY) + "\n" + Game::GetLocTxt(LKeys::FIVECARDS); });
  text->SetColor(Color::RGBA8(20, 30, 50));
  text->SetRaycastTarget(false);
  panel->SetActive(false);
  // The list of tutorial panels holds a single one, hidden until the controller shows it.
  c->_tutorialScreens = {panel};
  c->tutorialCanvas = canvas;
}

}  // namespace

// Gives null before the scene has been built and after its controller is gone, so callers must
// check the result.
IntroScreenUIController* CurrentIntroController() { return currentController.Get(); }

// Makes the art, the spinner and the status line under the given screen, and returns them without
// touching any controller. That keeps it usable with any UIScreen, and it leaves the caller to
// decide what to do with the parts.
SplashParts BuildSplashArt(UIScreen* splash) {
  const UIStyleLibrary& styles = UIStyleLibrary::Current();
  SplashParts parts;
  parts.art = splash->AddChild<Node>("SplashArt");
  parts.art->Stretch();
  parts.art->SetRaycastTarget(false);
  // A 7, a wild card and a 12, banded as the table bands them.
  const struct {
    // Rank 0 stands for the wild card, which takes the wild colour code; the other ranks get their
    // colour from ColorCodeForRank.
    int rank;
    float x, rotation;
  } fan[] = {{7, -150, 18}, {0, 0, 0}, {12, 150, -18}};
  // The fan is the skin's art: a skin (or a platform of it) may go without it.
  const std::vector<SkinVisibilityData> fanVisibility = styles.PlatformVisibility("SplashCards");
  for (const auto& f : fan) {
    auto* card = parts.art->AddChild<Image>("Card");
    // The two tilted cards sit 20 lower than the upright one, at y 100 against 120, which bends
    // the three into a fan.
    card->Place({0.5f, 0.5f}, {f.x, 120 - (f.rotation != 0 ? 20.0f : 0.0f)}, DrawnArt::kCardSize * 0.9f);
    card->SetRotation(f.rotation);
    card->SetArt(DrawnArt::Card(f.rank == 0 ? Card::WILDCOLORCODE : Card::ColorCodeForRank(f.rank), f.rank));
    PlatformSpecificVisibility(card, fanVisibility);
  }
  // Where the title sits is the skin's too.
  auto* place = parts.art->AddChild<UITransform>("SplashTitle");
  // These are the starting values; the skin's style is applied after them, so that it has the last
  // word. The title is stretched inside this node and follows its place and size, including the
  // narrower width the callback below sets in portrait.
  place->Place({0.5f, 0.5f}, {0, -110}, {900, 150});
  place->SetStyle(styles.Transform("SplashTitle"));
  auto* title = place->AddChild<UIText>("Title", styles.Text("Title"), "ZINDLE");
  title->overrideLocalization = true;
  title->SetTextData(styles.TextData("GameTitle"));
  title->Stretch();
  title->SetOutline(4, Color::RGBA8(20, 20, 40));
  splash->AddChild<UIOrientationLayout>([place](bool portrait) { place->SetSizeDelta({portrait ? 680.0f : 900.0f, 150}); });
  // The loader's clip comes from the skin's flash style.
  parts.spinner = splash->AddChild<UIFlashAnimation>("Loading", styles.Flash("Loading"), "spin", LoopModes::Loop);
  // The spinner and the status line are anchored to the bottom edge, 150 and 70 above it, so they
  // keep their distance from it on a screen of any height.
  parts.spinner->Place({0.5f, 0}, {0, 150}, {90, 90});
  parts.status = splash->AddChild<UIText>("Status", styles.Text("Subtitle"), Game::GetLocTxt(LKeys::PLEASEWAIT));
  parts.status->overrideLocalization = true;
  parts.status->Place({0.5f, 0}, {0, 70}, {800, 50});
  return parts;
}

// Call this once per scene with an empty root: it adds the background, the controller and the
// dialog box in drawing order. The services are given to the controller by reference to build
// with, and to the builders that depend on what is available.
void BuildIntroScene(Scene& scene, AppServices& services) {
  Node& root = scene.Root();
  auto* background = root.AddChild<UIImage>("Background", UIStyleLibrary::Current().Image("SplashBackground"));
  background->Stretch();

  auto* c = root.AddChild<IntroScreenUIController>(services);
  c->splashScreenDisplayDuration = services.options().splashScreenDisplayDuration;
  // Set before the builders run, so that CurrentIntroController already answers while the screens
  // are being made.
  currentController = c->Handle<IntroScreenUIController>();

  // The order decides what lies over what: screens first, then the windows, then the tutorial
  // hint. The splash and login screens have no animation, while the main menu and settings slide
  // in and out.
  BuildSplash(c, MakeScreen(c, UIScreens::SplashScreen, false));
  BuildLogin(c, MakeScreen(c, UIScreens::LoginScreen, false));
  BuildMainMenu(c, MakeScreen(c, UIScreens::MainMenuScreen, true), services);
  BuildSettings(c, MakeScreen(c, UIScreens::SettingsScreen, true), services);
  BuildWindows(c, services);
  BuildTutorialOverlay(c);

  root.AddChild<DialogBox>();  // on top of every panel
}

}  // namespace zindle
