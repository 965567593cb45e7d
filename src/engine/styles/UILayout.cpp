/*
 * Parses a stored layout text by stripping blanks and parentheses and then reading comma-separated
 * floats until no comma is left.
 */
#include "engine/styles/UILayout.h"

#include <charconv>
#include <vector>

namespace zindle {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Vec3f> UILayout::ParseVector(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return Vec3f{};
  // One parenthesis demands the other, so "(1,2" is refused; the size check stops a lone "(" from
  // matching itself.
  if (text.front() == '(' || text.back() == ')') {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
    text = TrimBlanks(text.substr(1, text.size() - 2));
  }
  std::vector<float> values;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view part = TrimBlanks(text.substr(0, comma));
    // std::from_chars takes no leading plus sign, so it is removed here.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    float v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // The number must fill its whole part: "1x" is refused, and so is the empty part in "1,,2" or
    // "1,2,".
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    values.push_back(v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (values.size() < 2 || values.size() > 3) return std::nullopt;
  return Vec3f{values[0], values[1], values.size() == 3 ? values[2] : 0.0f};
}

}  // namespace zindle
