#pragma once
// The sound effects, by name. A clip's resource is "FX/" followed by its member name, spelled
// exactly as here.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

enum class AudioClips : int {
  ButtonTap,
  ClickOne,
  ClickSharp,
  ClickSoft,
  ClickSoftLong,
  ClickTwo,
  CoinJingle,
  coinSlide,
  CoinTick,
  Ding,
  LevelLose,
  LevelWin,
  MessagePing,
  Slide,
  SlideFour,
  SlideOne,
  SlideThree,
  SlideTwo,
  StockPileComplete,
  VioceTutTurnEnd,
  VoiceItsYourTurn,
  VoiceLetsPlay,
  VoiceStartTut,
  VoiceTutStepFive,
  VoiceTutStepFour,
  VoiceTutStepOne,
  VoiceTutStepSeven,
  VoiceTutStepSix,
  VoiceTutStepThree,
  VoiceTutStepTwo,
  VoiceTutStepZero,
  VoiceYouLostTheGame,
  VoiceYouWon,
};

inline constexpr int kAudioClipCount = 33;

inline constexpr std::array<std::string_view, kAudioClipCount> kAudioClipNames = {
    "ButtonTap",        "ClickOne",          "ClickSharp",         "ClickSoft",        "ClickSoftLong",
    "ClickTwo",         "CoinJingle",        "coinSlide",          "CoinTick",         "Ding",
    "LevelLose",        "LevelWin",          "MessagePing",        "Slide",            "SlideFour",
    "SlideOne",         "SlideThree",        "SlideTwo",           "StockPileComplete", "VioceTutTurnEnd",
    "VoiceItsYourTurn", "VoiceLetsPlay",     "VoiceStartTut",      "VoiceTutStepFive", "VoiceTutStepFour",
    "VoiceTutStepOne",  "VoiceTutStepSeven", "VoiceTutStepSix",    "VoiceTutStepThree", "VoiceTutStepTwo",
    "VoiceTutStepZero", "VoiceYouLostTheGame", "VoiceYouWon",
};

// "" for a value outside the enumeration.
inline constexpr std::string_view AudioClipName(AudioClips clip) {
  auto i = static_cast<int>(clip);
  return (i >= 0 && i < kAudioClipCount) ? kAudioClipNames[static_cast<std::size_t>(i)] : std::string_view{};
}

// "FX/<name>"
inline std::string AudioClipResource(AudioClips clip) { return "FX/" + std::string(AudioClipName(clip)); }

// The spoken lines (the voice of the lesson, the turn and the result) exist in every language:
// English under "FX/", the others under "FX/<language code>/".
inline bool IsVoiceClip(AudioClips clip) {
  const std::string_view name = AudioClipName(clip);
  return name.rfind("Voice", 0) == 0 || name.rfind("Vioce", 0) == 0;
}
inline std::string AudioClipResource(AudioClips clip, std::string_view languageCode) {
  if (!IsVoiceClip(clip) || languageCode.empty() || languageCode == "en") return AudioClipResource(clip);
  return "FX/" + std::string(languageCode) + "/" + std::string(AudioClipName(clip));
}

inline std::optional<AudioClips> AudioClipFromName(std::string_view name) {
  for (int i = 0; i < kAudioClipCount; ++i)
    if (kAudioClipNames[static_cast<std::size_t>(i)] == name) return static_cast<AudioClips>(i);
  return std::nullopt;
}

}  // namespace zindle
