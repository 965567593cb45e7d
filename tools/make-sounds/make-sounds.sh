#!/usr/bin/env bash
# Makes every sound the client plays: the effect clips under FX/ (one per AudioClips member, named
# exactly like the member) and the background music under Music/. Effects are synthesised with sox,
# voice lines are spoken by espeak-ng in the six languages of the game. Everything is mono Ogg Vorbis at 22.05 kHz so that the
# committed files stay small; sox runs in repeatable mode so a re-run gives the same bytes.
#
# usage: make-sounds.sh [ASSETS_DIR]   (default: the repository's assets/)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
assets=${1:-"$here/../../assets"}
fx="$assets/FX"
music="$assets/Music"
mkdir -p "$fx" "$music"

for tool in sox espeak-ng jq; do
  command -v "$tool" >/dev/null || { echo "make-sounds: $tool is not installed" >&2; exit 1; }
done

rate=22050
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# out NAME: the path of an effect clip.
out() { echo "$fx/$1.ogg"; }

# encode IN OUT [effects...]: mono, 22.05 kHz, Vorbis quality 2, peak-normalised to -1 dB.
encode() {
  local in=$1 dst=$2
  shift 2
  sox -R "$in" -r "$rate" -c 1 -C 2 "$dst" gain -3 "$@" norm -1
}

# tone NAME effects...: a synthesised clip straight from sox's generator.
tone() {
  local name=$1
  shift
  sox -R -n -r "$rate" -c 1 "$work/$name.wav" "$@" gain -n -3
  encode "$work/$name.wav" "$(out "$name")"
}

# join NAME PARTS...: the parts one after another.
join() {
  local name=$1
  shift
  sox -R "$@" "$work/$name.wav"
  encode "$work/$name.wav" "$(out "$name")"
}

# part FILE effects...: a piece for join.
part() {
  local file=$1
  shift
  sox -R -n -r "$rate" -c 1 "$work/$file" "$@" gain -n -3
}

# --- clicks and taps: short square or sine bursts with a fast decay
tone ButtonTap     synth 0.045 sine 1400 sine 700 remix - fade 0 0.045 0.04
tone ClickOne      synth 0.03 square 1800 vol 0.5 fade 0 0.03 0.028 lowpass 5000
tone ClickSharp    synth 0.02 square 3200 vol 0.5 fade 0 0.02 0.019 highpass 1500
tone ClickSoft     synth 0.05 sine 900 fade 0 0.05 0.045 lowpass 2500
tone ClickSoftLong synth 0.16 sine 650 sine 980 remix - fade 0 0.16 0.15 lowpass 2500
part click2a.wav   synth 0.03 square 1500 fade 0 0.03 0.028
part click2gap.wav trim 0 0.06
part click2b.wav   synth 0.03 square 2100 fade 0 0.03 0.028
join ClickTwo "$work/click2a.wav" "$work/click2gap.wav" "$work/click2b.wav"

# --- coins: bright metallic partials
part coin1.wav synth 0.12 sine 2637 sine 3951 remix - fade 0 0.12 0.11
part coin2.wav synth 0.12 sine 3136 sine 4699 remix - fade 0 0.12 0.11
part coin3.wav synth 0.25 sine 3520 sine 5274 remix - fade 0 0.25 0.24
join CoinJingle "$work/coin1.wav" "$work/coin2.wav" "$work/coin3.wav"
tone coinSlide  synth 0.35 pinknoise synth 0.35 sine amod 2600-3600 fade 0.02 0.35 0.2 highpass 1800
tone CoinTick   synth 0.04 sine 2800 sine 4200 remix - fade 0 0.04 0.035

# --- bells and results
tone Ding        synth 0.6 sine 1320 sine 2640 remix - fade 0 0.6 0.58
tone MessagePing synth 0.3 sine 1760 sine 2349 remix - fade 0 0.3 0.28
part win1.wav synth 0.14 pluck C5 fade 0 0.14 0.05
part win2.wav synth 0.14 pluck E5 fade 0 0.14 0.05
part win3.wav synth 0.14 pluck G5 fade 0 0.14 0.05
part win4.wav synth 0.5 pluck C6 pluck G5 remix - fade 0 0.5 0.45
join LevelWin "$work/win1.wav" "$work/win2.wav" "$work/win3.wav" "$work/win4.wav"
part lose1.wav synth 0.22 triangle G4 fade 0 0.22 0.05
part lose2.wav synth 0.22 triangle E4 fade 0 0.22 0.05
part lose3.wav synth 0.6 triangle C4 triangle 257 remix - fade 0 0.6 0.5
join LevelLose "$work/lose1.wav" "$work/lose2.wav" "$work/lose3.wav"
part done1.wav synth 0.12 pluck G4 pluck B4 remix - fade 0 0.12 0.04
part done2.wav synth 0.6 pluck C5 pluck E5 pluck G5 remix - fade 0 0.6 0.5
join StockPileComplete "$work/done1.wav" "$work/done2.wav"

# --- slides: band-passed noise swooshes of different lengths and pitch
tone Slide      synth 0.25 pinknoise fade q 0.05 0.25 0.18 sinc 1200-5000
tone SlideOne   synth 0.18 pinknoise fade q 0.03 0.18 0.14 sinc 1500-6000
tone SlideTwo   synth 0.22 pinknoise fade q 0.04 0.22 0.16 sinc 800-4000
tone SlideThree synth 0.30 pinknoise fade q 0.06 0.30 0.22 sinc 600-3000
tone SlideFour  synth 0.40 pinknoise fade q 0.08 0.40 0.30 sinc 400-2500

# --- voice lines, in every language of the game: the words are those of the localisation table
# (assets/localization/texts.json, the lesson's panels and the spoken lines), English under FX/,
# the other languages under FX/<code>/.
texts="$assets/localization/texts.json"
declare -A espeak_voice=([en]=en-us [fr]=fr [de]=de [es]=es [it]=it [pt]=pt)
voices=(
  VoiceItsYourTurn:VOICEITSYOURTURN
  VoiceLetsPlay:VOICELETSPLAY
  VoiceYouWon:YOUWON
  VoiceYouLostTheGame:VOICEYOULOST
  VoiceStartTut:VOICESTARTTUT
  VoiceTutStepZero:TUTORIALPANEL0
  VoiceTutStepOne:TUTORIALPANEL1
  VoiceTutStepTwo:TUTORIALPANEL2
  VoiceTutStepThree:TUTORIALPANEL3
  VoiceTutStepFour:TUTORIALPANEL4
  VoiceTutStepFive:TUTORIALPANEL6
  VoiceTutStepSix:TUTORIALPANEL7
  VoiceTutStepSeven:TUTORIALPANEL8
  VioceTutTurnEnd:VOICETURNEND
)
for lang in en fr de es it pt; do
  dir="$fx"
  [[ $lang == en ]] || dir="$fx/$lang"
  mkdir -p "$dir"
  for entry in "${voices[@]}"; do
    name=${entry%%:*} key=${entry#*:}
    text=$(jq -r --arg k "$key" --arg l "$lang" '.strings[$k][$l] // empty' "$texts")
    [[ -n $text ]] || { echo "make-sounds: $key has no $lang text in $texts" >&2; exit 1; }
    espeak-ng -v "${espeak_voice[$lang]}" -s 160 -p 55 -w "$work/$lang-$name.raw.wav" "$text"
    encode "$work/$lang-$name.raw.wav" "$dir/$name.ogg" silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse \
      pad 0.05 0.1
  done
done

# --- background music: a slow four-chord loop of plucked strings over a soft pad, 16 s
chord() { # chord FILE ROOT THIRD FIFTH
  local file=$1 r=$2 t=$3 f=$4
  sox -R -n -r "$rate" -c 1 "$work/$file.pluck.wav" synth 1 pluck "$r" pluck "$t" pluck "$f" remix - \
    vol 0.3 fade 0 1 0.9 repeat 3
  sox -R -n -r "$rate" -c 1 "$work/$file.pad.wav" synth 4 sine "$r" sine "$t" sine "$f" remix - \
    fade 0.5 4 0.5 vol 0.25
  sox -R -m "$work/$file.pluck.wav" "$work/$file.pad.wav" "$work/$file.wav"
}
chord m1 C4 E4 G4
chord m2 A3 C4 E4
chord m3 F3 A3 C4
chord m4 G3 B3 D4
sox -R "$work/m1.wav" "$work/m2.wav" "$work/m3.wav" "$work/m4.wav" "$work/music.wav" reverb 30 lowpass 4000
sox -R "$work/music.wav" -r "$rate" -c 1 -C 0 "$music/Background.ogg" norm -6

echo "make-sounds: wrote $(ls "$fx" | wc -l) clips to $fx and the music to $music"
