#pragma once
// Judging the games that zindle-bot processes report (their --json summaries): whether a move
// was applied twice on a process, and whether a move some processes of a room saw is missing on
// others. Used by the online tests and by bench_soak.
//
// A move is "seat:card:cell:pile:source". The same card may make the same move again only after
// its build pile went back into the deck (the summary's "completions") or after the game was
// loaded anew on that process (its "reloads": a rejoin or a repair, which skips what happened
// meanwhile); anything else repeated is a move applied twice.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zindle::botjudge {

struct Move {
  std::string text, card;
  int cell = -1, pile = -1;
};

inline Move ParseMove(const std::string& text) {
  Move m;
  m.text = text;
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(':', from)) != std::string::npos; from = at + 1) parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  if (parts.size() != 5) return m;
  m.card = parts[1];
  try {
    m.cell = std::stoi(parts[2]);
    m.pile = std::stoi(parts[3]);
  } catch (const std::exception&) {
    m.cell = m.pile = -1;
  }
  return m;
}

// The moves of one process's game that repeat a move of the same card with neither a
// completion of that build pile nor a reload in between.
inline std::vector<std::string> MovesAppliedTwice(const nlohmann::json& game) {
  std::vector<std::string> twice;
  std::vector<std::pair<int, int>> completions;
  std::vector<int> reloads;
  if (game.contains("completions"))
    for (const auto& c : game["completions"]) completions.emplace_back(c[0].get<int>(), c[1].get<int>());
  if (game.contains("reloads"))
    for (const auto& r : game["reloads"]) reloads.push_back(r.get<int>());
  std::map<std::string, std::pair<std::string, int>> lastOfCard;  // card -> its last move, where
  int i = 0;
  for (const auto& mv : game["moves"]) {
    const Move m = ParseMove(mv.get<std::string>());
    auto it = lastOfCard.find(m.card);
    if (it != lastOfCard.end() && it->second.first == m.text) {
      const int since = it->second.second;
      const bool reloaded = std::any_of(reloads.begin(), reloads.end(), [&](int r) { return r > since && r <= i; });
      const bool recycled = std::any_of(completions.begin(), completions.end(), [&](const auto& c) {
        return c.first > since && c.first <= i && (m.cell != 1 || c.second == m.pile);
      });
      if (!reloaded && !recycled) twice.push_back(m.text);
    }
    lastOfCard[m.card] = {m.text, i};
    ++i;
  }
  return twice;
}

// The moves of one game that some of its processes saw and others did not, counted once per
// process that misses them. Only processes that never reloaded the game are compared: a rejoined
// one skipped what happened while it was away (its final hash speaks for it).
inline int MovesLost(const std::vector<nlohmann::json>& games) {
  std::map<std::string, int> most;  // move -> the most times one process saw it
  std::vector<std::map<std::string, int>> seen;
  for (const auto& g : games) {
    if (g.contains("reloads") && !g["reloads"].empty()) continue;
    auto& counts = seen.emplace_back();
    for (const auto& mv : g["moves"]) ++counts[mv.get<std::string>()];
    for (const auto& [m, n] : counts) most[m] = std::max(most[m], n);
  }
  int lost = 0;
  for (const auto& counts : seen) {
    for (const auto& [m, n] : most) {
      auto it = counts.find(m);
      lost += n - (it == counts.end() ? 0 : it->second);
    }
  }
  return lost;
}

}  // namespace zindle::botjudge
