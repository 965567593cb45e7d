#pragma once
// The intro scene ("IntroScene"): its panels laid out in the design area and wired to
// IntroScreenUIController, as a designer would set them up — the splash, the login screen with
// the language choice, the main menu, the settings screen, the windows over the menu, the
// tutorial overlay and the dialog layer on top.
#include "engine/Scene.h"

namespace zindle {

class AppServices;
class EffectPlayer;
class IntroScreenUIController;
class UIScreen;
class UIText;

// The splash's art: the title over a fan of three cards, a loading spinner (not yet playing) and
// the status line. Shared by the intro scene and the client's direct-to-game start.
struct SplashParts {
  Node* art = nullptr;  // the card fan and the title
  EffectPlayer* spinner = nullptr;
  UIText* status = nullptr;
};
SplashParts BuildSplashArt(UIScreen* splash);

void BuildIntroScene(Scene& scene, AppServices& services);
// The intro scene's controller, when the intro scene is loaded.
IntroScreenUIController* CurrentIntroController();

}  // namespace zindle
