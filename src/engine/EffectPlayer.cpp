/*
 * Draws short visual effects from nothing but the clip time and a seed, so the built-in clips keep
 * no particle state between frames. Play finds the clip by name, notes the start time, changes the
 * seed and, in Once mode, sets a timer that ends the play and raises the completion event. While
 * playing, Draw looks the clip up again and hands it the node's rectangle, the time from ClipTime
 * and the seed. The named panel animations at the end are separate: they start tweens on a node
 * and use neither the registry nor a player.
 */
#include "engine/EffectPlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/DrawnArt.h"
#include "engine/Engine.h"

namespace zindle {

namespace {
constexpr float kPi = 3.14159265358979323846f;

// A repeatable pseudo-random number in [0, 1) for particle i of a play.
float Rand(std::uint32_t seed, std::uint32_t i, std::uint32_t salt = 0) {
  std::uint32_t x = seed * 0x9E3779B1u ^ (i + 0x7F4A7C15u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  x *= 0x297A2D39u;
  x ^= x >> 15;
  // Keeps 24 bits, which a float holds exactly, and divides by 2^24, so the result stays below 1.
  return (x & 0xFFFFFF) / 16777216.0f;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Fast start, slow end: t = 0.5 already gives 0.75.
float OutQuad(float t) { return 1 - (1 - t) * (1 - t); }

// Draws `art` centred at local `pos` with a size, rotation and colour.
void Sprite(RenderContext& ctx, const DrawState& st, const ArtPtr& art, Vec2 pos, float size, float degrees,
            Color c) {
  c.a *= st.alpha;
  if (c.a <= 0.01f || size <= 0.5f) return;
  const Affine w = st.world * Affine::TRS(pos, degrees, {1, 1});
  ctx.DrawArt(*art, w, Rect{-size / 2, -size / 2, size, size}, c);
}

void Bar(RenderContext& ctx, const DrawState& st, Vec2 pos, Vec2 size, float degrees, Color c) {
  c.a *= st.alpha;
  if (c.a <= 0.01f) return;
  const Affine w = st.world * Affine::TRS(pos, degrees, {1, 1});
  ctx.FillRect(w, Rect{-size.x / 2, -size.y / 2, size.x, size.y}, c);
}

// Wraps over the four card colours, so particle 5 gets colour 1. The index must not be negative.
Color CardColor(int i) { return DrawnArt::CardColors()[static_cast<std::size_t>(i) % 4]; }

// Sparkles flying out from the centre.
void Burst(RenderContext& ctx, const DrawState& st, Rect a, float p, std::uint32_t seed, int count, float reach,
           const ArtPtr& art, float size, Color base, bool multicolour) {
  const Vec2 c = a.Center();
  const float r = std::min(a.w, a.h) * reach;
  for (int i = 0; i < count; ++i) {
    const float angle = 2 * kPi * (i + Rand(seed, i)) / count;
    const float speed = 0.6f + 0.4f * Rand(seed, i, 1);
    const float d = OutQuad(p) * r * speed;
    const Vec2 pos = c + Vec2{std::cos(angle), std::sin(angle)} * d;
    Color col = multicolour ? CardColor(i) : base;
    // Replaces whatever alpha the colour had; the fade is linear and reaches zero at the end of
    // the clip.
    col.a = 1 - p;
    Sprite(ctx, st, art, pos, size * (1 - 0.5f * p) * (0.7f + 0.6f * Rand(seed, i, 2)), p * 360 * Rand(seed, i, 3), col);
  }
}

// Y points up: rising pieces start on the bottom edge and slow down, falling ones start between 1
// and 1.3 heights up and move at a steady speed. Starting at different heights keeps falling
// pieces from entering as one row.
void Confetti(RenderContext& ctx, const DrawState& st, Rect a, float p, std::uint32_t seed, int count, bool rise) {
  for (int i = 0; i < count; ++i) {
    const float x = a.x + a.w * Rand(seed, i);
    const float start = rise ? a.y : a.y + a.h * (1 + 0.3f * Rand(seed, i, 1));
    const float travel = a.h * (0.7f + 0.6f * Rand(seed, i, 2));
    const float y = rise ? start + travel * OutQuad(p) : start - travel * p * 1.3f;
    const float sway = std::sin((p * 6 + Rand(seed, i, 3) * 6) * kPi) * a.w * 0.03f;
    Color col = CardColor(i);
    // Opaque for the first 80 percent, then a linear fade: p = 0.9 gives alpha 0.5.
    col.a = p < 0.8f ? 1 : (1 - p) / 0.2f;
    Bar(ctx, st, {x + sway, y}, {10, 16}, p * 720 * (Rand(seed, i, 4) - 0.5f), col);
  }
}

// Built on first use and shared by lookups, registration and listing. In the timed clips the
// divisor of t must match the duration given beside the name, or p would stop short of 1 or reach
// it early.
std::vector<EffectClip>& Registry() {
  static std::vector<EffectClip> clips = [] {
    std::vector<EffectClip> v;
    v.push_back({"right_card", 0.6, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
                   const float p = Clamp01(static_cast<float>(t / 0.6));
                   const float s = std::min(a.w, a.h);
                   // The ring grows from 0.6 to 1.4 times the shorter side while fading; at t =
                   // 0.3, p is 0.5 and the size factor is 1.2.
                   Sprite(ctx, st, DrawnArt::Ring(0.08f), a.Center(), s * (0.6f + 0.8f * OutQuad(p)), 0,
                          Color::Hex(0x7CF29C).WithAlpha(1 - p));
                   Burst(ctx, st, a, p, seed, 12, 0.8f, DrawnArt::SoftDot(), s * 0.18f, Color::Hex(0xB8FFC8), false);
                 }});
    v.push_back({"zindle", 0.9, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
                   const float p = Clamp01(static_cast<float>(t / 0.9));
                   const float s = std::min(a.w, a.h);
                   // Full size is reached at 30 percent of the clip, 0.27 seconds in; the rest is
                   // spin and fade.
                   const float grow = p < 0.3f ? OutQuad(p / 0.3f) : 1;
                   Sprite(ctx, st, DrawnArt::SoftDot(), a.Center(), s * 1.6f * grow, 0,
                          Color::Hex(0xFFE27A).WithAlpha(0.8f * (1 - p)));
                   // Fading with p squared keeps the star visible longer than the glow: halfway
                   // through, its alpha is 0.75 and the glow's is 0.4.
                   Sprite(ctx, st, DrawnArt::Star(), a.Center(), s * 0.9f * grow, p * 180,
                          Color::Hex(0xF2B705).WithAlpha(1 - p * p));
                   Burst(ctx, st, a, p, seed, 20, 1.0f, DrawnArt::Star(), s * 0.16f, Color::White(), true);
                 }});
    v.push_back({"wrong_card", 0.5, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t) {
                   const float p = Clamp01(static_cast<float>(t / 0.5));
                   const float s = std::min(a.w, a.h);
                   // Four swings whose width dies away to zero, so the cross comes to rest in the
                   // centre. The ring is drawn at the unshaken centre.
                   const float shake = std::sin(p * 8 * kPi) * s * 0.06f * (1 - p);
                   const Color red = Color::Hex(0xFF3B30).WithAlpha(1 - p * p);
                   const Vec2 c = a.Center() + Vec2{shake, 0};
                   Bar(ctx, st, c, {s * 0.7f, s * 0.12f}, 45, red);
                   Bar(ctx, st, c, {s * 0.7f, s * 0.12f}, -45, red);
                   Sprite(ctx, st, DrawnArt::Ring(0.06f), a.Center(), s * (0.9f + 0.3f * p), 0,
                          Color::Hex(0xFF3B30).WithAlpha(0.6f * (1 - p)));
                 }});
    v.push_back({"complete", 1.0, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
                   const float p = Clamp01(static_cast<float>(t));
                   const float s = std::min(a.w, a.h);
                   Sprite(ctx, st, DrawnArt::Ring(0.05f), a.Center(), s * (0.5f + 1.5f * OutQuad(p)), 0,
                          Color::White().WithAlpha(1 - p));
                   Confetti(ctx, st, a, p, seed, 30, true);
                   // The shifted seed keeps the stars from sharing random values with the
                   // confetti, which uses the same particle indices and salts.
                   Burst(ctx, st, a, p, seed + 7, 16, 1.2f, DrawnArt::Star(), s * 0.14f, Color::White(), true);
                 }});
    v.push_back({"you_win", 2.0, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
                   const float p = Clamp01(static_cast<float>(t / 2.0));
                   const float s = std::min(a.w, a.h);
                   const float pulse = 1 + 0.08f * std::sin(p * 8 * kPi);
                   Sprite(ctx, st, DrawnArt::SoftDot(), a.Center(), s * 1.2f * pulse, 0,
                          Color::Hex(0xFFE27A).WithAlpha(0.7f * (1 - p)));
                   Sprite(ctx, st, DrawnArt::Star(), a.Center(), s * 0.6f * pulse, p * 90, Color::Hex(0xF2B705).WithAlpha(1 - p * p));
                   Confetti(ctx, st, a, p, seed, 60, false);
                 }});
    v.push_back({"you_lost", 1.6, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
                   const float p = Clamp01(static_cast<float>(t / 1.6));
                   // The dark veil follows half a sine wave, so it is absent at both ends of the
                   // clip and strongest in the middle, with no jump when the clip stops.
                   Bar(ctx, st, a.Center(), a.Size(), 0, Color(0.05f, 0.05f, 0.1f, 0.35f * std::sin(p * kPi)));
                   for (int i = 0; i < 24; ++i) {
                     const float x = a.x + a.w * Rand(seed, i);
                     // The fraction wraps, so a drop leaving the bottom returns at the top. With a
                     // random value of 0.8 and p = 0.2 the sum is 1.1, which wraps to 0.1 and puts
                     // the drop at 0.9 of the height.
                     const float y = a.y + a.h * (1 - std::fmod(p * 1.5f + Rand(seed, i, 1), 1.0f));
                     Bar(ctx, st, {x, y}, {4, 18}, 0, Color(0.6f, 0.7f, 0.85f, 0.7f * (1 - p)));
                   }
                 }});
    v.push_back({"win_once", 1.2, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
                   const float p = Clamp01(static_cast<float>(t / 1.2));
                   const float s = std::min(a.w, a.h);
                   Burst(ctx, st, a, p, seed, 18, 1.1f, DrawnArt::Coin(), s * 0.16f, Color::White(), false);
                   Burst(ctx, st, a, p, seed + 3, 14, 0.8f, DrawnArt::Star(), s * 0.12f, Color::Hex(0xFFE27A), false);
                 }});
    v.push_back({"win_loop", 1.5, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
                   // What follows must look the same at p = 0 and p = 1 for the loop to have no
                   // seam. The 12 rays are 30 degrees apart and turn 60 degrees per loop, which
                   // lands them on each other's places, and the twinkle's sine completes one whole
                   // period.
                   const float p = static_cast<float>(t / 1.5);
                   const float s = std::min(a.w, a.h);
                   for (int i = 0; i < 12; ++i) {
                     const float ang = 360.0f * i / 12 + p * 60;
                     const float rad = ang * kPi / 180;
                     const Vec2 pos = a.Center() + Vec2{std::cos(rad), std::sin(rad)} * (s * 0.35f);
                     // The ray's length is twice its centre's distance from the middle, so its
                     // inner end touches the middle.
                     Bar(ctx, st, pos, {s * 0.7f, s * 0.05f}, ang, Color::Hex(0xFFE27A).WithAlpha(0.25f));
                   }
                   for (int i = 0; i < 10; ++i) {
                     const float tw = std::sin((p + Rand(seed, i)) * 2 * kPi) * 0.5f + 0.5f;
                     const Vec2 pos{a.x + a.w * Rand(seed, i, 1), a.y + a.h * Rand(seed, i, 2)};
                     Sprite(ctx, st, DrawnArt::Star(), pos, s * 0.08f * tw, 0, Color::White().WithAlpha(tw));
                   }
                 }});
    // One builder serves both coin clips. The flag is captured by value because the returned
    // function is kept in the registry long after this call.
    auto coins = [](bool add) {
      return [add](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t seed) {
        const float p = Clamp01(static_cast<float>(t));
        const float s = std::min(a.w, a.h);
        for (int i = 0; i < 8; ++i) {
          const float delay = 0.06f * i;
          // Each coin starts 0.06 later than the one before but is rescaled to finish at p = 1
          // too. Coin 5 waits until p = 0.3 and is halfway at p = 0.65.
          const float q = Clamp01((p - delay) / (1 - delay));
          // Without this, waiting coins would hang at their starting height, fully opaque.
          if (q <= 0) continue;
          const float x = a.Center().x + (Rand(seed, i) - 0.5f) * a.w * 0.6f;
          const float y = add ? a.y + a.h * 0.2f + q * a.h * 0.7f : a.y + a.h * 0.9f - q * a.h * 0.7f;
          Sprite(ctx, st, DrawnArt::Coin(), {x, y}, s * 0.22f, 0, Color::White().WithAlpha(1 - q));
        }
        const Color sign = add ? Color::Hex(0x27AE60) : Color::Hex(0xEB5757);
        const float fade = 1 - p;
        Bar(ctx, st, a.Center(), {s * 0.3f, s * 0.08f}, 0, sign.WithAlpha(fade));
        // The upright bar turns the minus into a plus.
        if (add) Bar(ctx, st, a.Center(), {s * 0.08f, s * 0.3f}, 0, sign.WithAlpha(fade));
      };
    };
    v.push_back({"com_coin_add", 1.0, coins(true)});
    v.push_back({"com_coin_deduct", 1.0, coins(false)});
    v.push_back({"dialog_open", 0.5, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t) {
                   const float p = Clamp01(static_cast<float>(t / 0.5));
                   Sprite(ctx, st, DrawnArt::SoftDot(), a.Center(), std::max(a.w, a.h) * (0.4f + 0.8f * OutQuad(p)), 0,
                          Color::White().WithAlpha(0.5f * (1 - p)));
                 }});
    v.push_back({"loading_spinner", 1.0, [](RenderContext& ctx, const DrawState& st, Rect a, double t, std::uint32_t) {
                   const float s = std::min(a.w, a.h);
                   const int head = static_cast<int>(std::floor(std::fmod(t, 1.0) * 12));
                   for (int i = 0; i < 12; ++i) {
                     const float ang = 90 - 30.0f * i;
                     const float rad = ang * kPi / 180;
                     // Adding 12 keeps the remainder from going negative. With the head at 1, dot
                     // 3 has age 10 and alpha of about 0.17, while the head itself has age 0 and
                     // is opaque. Dots run clockwise from the top, so the tail trails behind.
                     const int age = (head - i + 12) % 12;
                     const Vec2 pos = a.Center() + Vec2{std::cos(rad), std::sin(rad)} * (s * 0.38f);
                     Sprite(ctx, st, DrawnArt::Circle(), pos, s * 0.14f, 0,
                            Color::White().WithAlpha(1 - age / 12.0f));
                   }
                 }});
    return v;
  }();
  return clips;
}
}  // namespace

namespace EffectLibrary {
// The result points into the registry's vector, and a Register call that adds a clip may move its
// elements. Look the clip up again rather than keeping the pointer, as the player does.
const EffectClip* Find(const std::string& name) {
  for (auto& c : Registry()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}
// A clip with a known name replaces the old one in place, so names stay unique and a built-in can
// be overridden.
void Register(EffectClip clip) {
  for (auto& c : Registry()) {
    if (c.name == clip.name) {
      c = std::move(clip);
      return;
    }
  }
  Registry().push_back(std::move(clip));
}
std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (auto& c : Registry()) out.push_back(c.name);
  return out;
}
}  // namespace EffectLibrary

EffectPlayer::EffectPlayer(std::string name) : Node(std::move(name)) {}

// Without an engine on this thread the time stays at 0 rather than failing the check in
// Engine::Current.
double EffectPlayer::Now() const {
  Engine* e = Engine::CurrentOrNull();
  return e ? e->Time() : 0;
}

bool EffectPlayer::Play() {
  const EffectClip* clip = EffectLibrary::Find(clip_);
  if (!clip) {
    Stop();
    return false;
  }
  // A loop sets no timer of its own, so an end left over from an earlier Once play would cut it
  // off.
  CancelInvoke("effect-end");
  playing_ = true;
  startTime_ = Now();
  // A new seed gives each play a different scatter of particles.
  ++seed_;
  if (loop_ == LoopModes::Once) {
    Invoke("effect-end", clip->duration, [this] {
      // Cleared before the event so that a handler may call Play again; clearing it afterwards
      // would switch that new play off.
      playing_ = false;
      onCompleteEvent.Raise();
    });
  }
  return true;
}

// The name and mode are stored even if the clip turns out to be unknown and the call returns
// false.
bool EffectPlayer::Play(const std::string& clipName, LoopModes mode) {
  clip_ = clipName;
  loop_ = mode;
  return Play();
}

// Cancels the pending end, so a stopped play does not raise onCompleteEvent.
void EffectPlayer::Stop() {
  playing_ = false;
  CancelInvoke("effect-end");
}

double EffectPlayer::ClipTime() const {
  const EffectClip* clip = EffectLibrary::Find(clip_);
  if (!clip || !playing_) return 0;
  const double elapsed = std::max(0.0, Now() - startTime_);
  // A 1.5 second clip that has looped for 3.2 seconds is at 0.2. The duration test avoids a
  // remainder by zero; such a clip stays at 0.
  if (loop_ == LoopModes::Loop && clip->duration > 0) return std::fmod(elapsed, clip->duration);
  // Holds the last moment if a frame is drawn after the duration but before the end timer has run.
  return std::min(elapsed, clip->duration);
}

// Disabling the node ends the play without a completion event, and this class does not resume it.
void EffectPlayer::OnDisable() { Stop(); }

void EffectPlayer::Draw(RenderContext& ctx, const DrawState& state) {
  if (!playing_) return;
  const EffectClip* clip = EffectLibrary::Find(clip_);
  // A registered clip may have no draw function; it still runs its time and completes.
  if (!clip || !clip->draw) return;
  clip->draw(ctx, state, LocalRect(), ClipTime(), seed_);
}

namespace NodeAnimations {
bool Play(Node* target, const std::string& name, std::function<void()> onComplete) {
  if (!target) return false;
  if (name == "DialogPanelAnimation") {
    Tweens::Scale(target, {0.85f, 0.85f}, {1, 1}, 0.45).SetEase(Ease::OutBack);
    // The callback hangs on the move because it outlasts the scaling, 0.5 against 0.45 seconds.
    // The exit below does the same with 0.4 against 0.35.
    auto h = Tweens::AnchoredPosition(target, {0, 0}, 0.5).SetEase(Ease::OutBack);
    if (onComplete) h.OnComplete(std::move(onComplete));
    return true;
  }
  if (name == "DialogPanelAnimationExit") {
    Tweens::Scale(target, {0.7f, 0.7f}, 0.35).SetEase(Ease::InBack);
    // The target is relative to where the panel is now, 300 units lower.
    auto h = Tweens::AnchoredPosition(target, target->AnchoredPosition() + Vec2{0, -300}, 0.4).SetEase(Ease::InBack);
    if (onComplete) h.OnComplete(std::move(onComplete));
    return true;
  }
  if (name == "LoadingWheel") {
    // A full turn ends at the angle it began with, so restarting shows no jump.
    Tweens::Value(target, 0.0f, -360.0f, 1.0, [target](float v) { target->SetRotation(v); })
        .SetLoops(-1, LoopType::Restart);
    // An endless spin never completes, so the callback runs at once instead of being lost.
    if (onComplete) onComplete();
    return true;
  }
  return false;
}
}  // namespace NodeAnimations

}  // namespace zindle
