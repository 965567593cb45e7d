/*
 * Maps keys to files in one folder and passes writes and removals to the shared SaveWriter. Save
 * and Delete return the outcome of the operation itself, while the background pair report only a
 * refused key, and TakeBackgroundFailure fetches later failures. Load and Exists ask the writer's
 * queue before the disk, so a change still waiting is already visible.
 */
#include "platform/SaveFileStore.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/SaveWriter.h"

namespace zindle {
namespace {

constexpr std::string_view kSuffix = ".save";

bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

SaveFileStore::SaveFileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path SaveFileStore::DefaultFolder() { return DataFolder::Path() / "saves"; }

// Bytes outside letters, digits, '_' and '-' become '%' and two hex digits, so "a/b" gives
// "a%2Fb.save" and a key cannot reach another folder. '%' is escaped too, so different keys give
// different names.
std::optional<std::string> SaveFileStore::FileNameForKey(std::string_view key) {
  // The limit counts the key's bytes before escaping, which can triple them.
  if (key.empty() || key.size() > kMaxKeyBytes) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(key.size() * 3 + kSuffix.size());
  // Unsigned matters here: a byte above 127 must index kHex with 0 to 15, not a negative number.
  for (unsigned char c : key) {
    if (Plain(c)) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('%');
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 0xF]);
    }
  }
  name += kSuffix;
  return name;
}

std::optional<std::filesystem::path> SaveFileStore::PathFor(std::string_view key) const {
  auto name = FileNameForKey(key);
  if (!name) return std::nullopt;
  return folder_ / *name;
}

std::error_code SaveFileStore::Save(std::string_view key, std::string_view bytes) {
  auto path = PathFor(key);
  if (!path) return std::make_error_code(std::errc::invalid_argument);
  return SaveWriter::Shared().WriteNow(std::move(*path), std::string(bytes));
}

std::error_code SaveFileStore::SaveInBackground(std::string_view key, std::string bytes) {
  auto path = PathFor(key);
  if (!path) return std::make_error_code(std::errc::invalid_argument);
  // Success from here on means only that the write was handed over, not that it reached the disk.
  SaveWriter::Shared().Write(std::move(*path), std::move(bytes));
  return {};
}

std::error_code SaveFileStore::DeleteInBackground(std::string_view key) {
  auto path = PathFor(key);
  if (!path) return std::make_error_code(std::errc::invalid_argument);
  SaveWriter::Shared().Remove(std::move(*path));
  return {};
}

std::optional<std::string> SaveFileStore::TakeBackgroundFailure() {
  auto failure = SaveWriter::Shared().TakeFailure();
  if (!failure) return std::nullopt;
  return failure->file.filename().string() + ": " + failure->error.message();
}

void SaveFileStore::FlushPending() { SaveWriter::Shared().Flush(); }

std::optional<std::string> SaveFileStore::Load(std::string_view key) const {
  auto path = PathFor(key);
  if (!path) return std::nullopt;
  // The outer value tells whether a change is queued, the inner one whether it carries bytes. A
  // queued removal thus returns no value instead of the old file still on disk.
  if (auto queued = SaveWriter::Shared().Queued(*path)) return *queued;
  return AtomicFile::Read(*path);
}

bool SaveFileStore::Exists(std::string_view key) const {
  auto path = PathFor(key);
  if (!path) return false;
  if (auto queued = SaveWriter::Shared().Queued(*path)) return queued->has_value();
  std::error_code ec;
  return std::filesystem::is_regular_file(*path, ec);
}

std::error_code SaveFileStore::Delete(std::string_view key) {
  auto path = PathFor(key);
  if (!path) return std::make_error_code(std::errc::invalid_argument);
  return SaveWriter::Shared().RemoveNow(std::move(*path));
}

std::error_code SaveFileStore::DeleteAll() {
  // Queued work is finished first; a write still waiting could otherwise recreate a file after the
  // sweep.
  SaveWriter::Shared().Flush();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder_, ec);
  // A folder that does not exist holds nothing to delete, so that counts as success.
  if (ec) return ec == std::errc::no_such_file_or_directory ? std::error_code{} : ec;
  std::error_code first;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // Only names this store writes: a value file, or a temporary left by an interrupted write.
    bool ours = (name.size() > kSuffix.size() && name.ends_with(kSuffix) && name[0] != '.') ||
                (name.starts_with(".") && name.find(std::string(kSuffix) + ".tmp-") != std::string::npos);
    if (!ours) continue;
    std::filesystem::remove(entry.path(), ec);
    // One failed removal does not stop the sweep; the first error is kept and returned.
    if (ec && !first) first = ec;
  }
  return first;
}

}  // namespace zindle
