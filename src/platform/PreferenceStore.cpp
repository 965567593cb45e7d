/*
 * Keeps typed values in a map and mirrors them to a JSON object on disk. The file constructor
 * loads once; after that, setters and deletions edit the map and go through Changed, which marks
 * it dirty and rewrites the whole file. A failed write leaves dirty_ set, so the next change or
 * Save call tries again with all the values.
 */
#include "platform/PreferenceStore.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"

namespace zindle {

PreferenceStore::PreferenceStore() = default;

PreferenceStore::PreferenceStore(std::filesystem::path file) : file_(std::move(file)) { LoadFromFile(); }

std::filesystem::path PreferenceStore::DefaultFile() { return DataFolder::Path() / "preferences.json"; }

void PreferenceStore::LoadFromFile() {
  std::error_code ec;
  auto text = AtomicFile::Read(*file_, &ec);
  if (!text) {
    // A missing file is a fresh install; any other read error also starts empty, but the file
    // is left where it is so that nothing is overwritten until something is set.
    return;
  }
  // With exceptions off, unparsable text gives a discarded value, which is not an object. Broken
  // text and valid JSON of another shape, such as [1, 2], therefore take the same path below.
  auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    // Damaged: keep it aside for inspection and start empty.
    std::filesystem::path bad = *file_;
    bad += ".bad";
    std::filesystem::rename(*file_, bad, ec);
    recovered_ = true;
    return;
  }
  for (auto& [key, value] : json.items()) {
    // The way a number is written decides its type: 1 loads as an int, 1.0 as a float. An integer
    // such as 3000000000, above the int maximum of 2147483647, is dropped.
    if (value.is_number_integer()) {
      auto v = value.get<std::int64_t>();
      if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        values_[key] = static_cast<int>(v);
    } else if (value.is_number_float()) {
      values_[key] = static_cast<float>(value.get<double>());
    } else if (value.is_string()) {
      values_[key] = value.get<std::string>();
    }
    // Anything else was not written by us; it is dropped.
  }
}

int PreferenceStore::GetInt(std::string_view key, int defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  if (auto* v = std::get_if<int>(&it->second)) return *v;
  return defaultValue;
}

float PreferenceStore::GetFloat(std::string_view key, float defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  // Nothing is converted between types: after SetInt stores 3, GetFloat on that key still gives
  // its default.
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return defaultValue;
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(defaultValue);
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return std::string(defaultValue);
}

void PreferenceStore::SetInt(std::string_view key, int value) {
  values_.insert_or_assign(std::string(key), value);
  Changed();
}

void PreferenceStore::SetFloat(std::string_view key, float value) {
  // JSON has no infinity or NaN; the library would write null, which LoadFromFile drops.
  values_.insert_or_assign(std::string(key), std::isfinite(value) ? value : 0.0f);
  Changed();
}

void PreferenceStore::SetString(std::string_view key, std::string_view value) {
  values_.insert_or_assign(std::string(key), std::string(value));
  Changed();
}

bool PreferenceStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void PreferenceStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  // An absent key returns before Changed, so it causes no write.
  if (it == values_.end()) return;
  values_.erase(it);
  Changed();
}

void PreferenceStore::DeleteAll() {
  values_.clear();
  Changed();
}

void PreferenceStore::Changed() {
  dirty_ = true;
  Save();
}

std::error_code PreferenceStore::Save() {
  // A memory store stops here with dirty_ still set.
  if (!file_ || !dirty_) return {};
  nlohmann::json json = nlohmann::json::object();
  for (auto& [key, value] : values_) {
    std::visit([&](auto& v) { json[key] = v; }, value);
  }
  std::error_code ec;
  if (auto parent = file_->parent_path(); !parent.empty()) std::filesystem::create_directories(parent, ec);
  // The replace handler swaps invalid UTF-8 for a substitute character; the default handler would
  // throw. This result also overwrites any error from creating the folder.
  ec = AtomicFile::Write(*file_, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  lastError_ = ec;
  if (!ec) dirty_ = false;
  return ec;
}

}  // namespace zindle
