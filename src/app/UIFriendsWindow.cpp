/*
 * Frames a UIFriendsPanel as a HUD window and passes the opened and closed hooks on to it. The
 * close button and the panel's closeWindow both go through the HUD's CloseFriendsWindow, so the
 * window never closes itself directly.
 */
#include "app/UIFriendsWindow.h"

#include <memory>

#include "app/MenuWidgets.h"
#include "app/UIFriendsPanel.h"
#include "engine/Button.h"
#include "engine/DrawnArt.h"
#include "engine/Text.h"
#include "core/LKeys.h"
#include "table/GameSceneUIController.h"

namespace zindle {

namespace {
constexpr Vec2 kSize{900, 660};
}

UIFriendsWindow::UIFriendsWindow(GameSceneUIController* hud, AppDialogs& dialogs)
    : UIWindow(UIWindows::FriendsWindow, "FriendsWindow"), hud_(hud) {
  Stretch();
  showBannerAd = false;
  panelEntryPos = {0, -720};
  panelExitPos = {0, -720};
  menu::Blocker(this);
  Image* frame = menu::PanelBackground(this, "Panel", {0, 0}, kSize);
  SetRect(frame);
  // With kSize 900 by 660 the title is centred 285 above the middle and is 720 wide, leaving 90 at
  // either side for the close button.
  menu::KeyLabel(frame, "Title", LKeys::FRIENDS, {0, kSize.y / 2 - 45}, {kSize.x - 180, 60}, "Subtitle", 38);
  // The HUD's own kind of button: it has no entry animation (which would draw from the game's
  // random numbers when the HUD hides its windows at the start of a game).
  auto* close = frame->AddChild<Button>("CloseButton");
  close->Place({0.5f, 0.5f}, {kSize.x / 2 - 50, kSize.y / 2 - 45}, {64, 64});
  close->SetArt(DrawnArt::Panel(PanelStyle{Color::RGBA8(40, 60, 110), Color::RGBA8(250, 210, 90), 3, 16}));
  close->pressedScale = 0.94f;
  auto* label = close->AddChild<Text>("Label", "X", 28);
  label->Stretch({6, 4}, {6, 4});
  label->SetWrap(false);
  close->onClick.Subscribe([this] {
    // DetachFromHud clears hud_; after that a tap does nothing.
    if (hud_) hud_->CloseFriendsWindow();
  }).Release();
  panel_ = frame->AddChild<UIFriendsPanel>(dialogs, kSize);
  panel_->closeWindow = [this] {
    if (hud_) hud_->CloseFriendsWindow();
  };
}

UIFriendsWindow* UIFriendsWindow::AttachTo(GameSceneUIController& hud, AppDialogs& dialogs) {
  auto made = std::make_unique<UIFriendsWindow>(&hud, dialogs);
  // Made inactive before the HUD adopts it, so attaching the window does not show it.
  made->SetActive(false);
  // Taken before the move below, which leaves the unique_ptr empty.
  auto* window = made.get();
  hud.Adopt(std::move(made));
  hud.AddWindow(window);
  hud.SetFriends(window);
  return window;
}

void UIFriendsWindow::OnFriendsWindowOpened() { panel_->Open(); }

void UIFriendsWindow::OnFriendsWindowClosed() { panel_->OnClosed(); }

}  // namespace zindle
