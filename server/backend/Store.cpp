/*
 * Makes random account ids and friend codes, and brings typed codes into the stored form. Nothing
 * here checks that a new value is unused.
 */
#include "server/backend/Store.h"

#include <openssl/rand.h>

#include <array>

namespace zindle::server {

std::string NewAccountId() {
  std::array<unsigned char, 8> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw StoreError("no random source for account ids");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (unsigned char b : bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0xF]);
  }
  return id;
}

std::string NewFriendCode() {
  std::array<unsigned char, kFriendCodeLength> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw StoreError("no random source for friend codes");
  static_assert(kFriendCodeAlphabet.size() == 32, "five bits a character");
  std::string code;
  // 256 is a multiple of 32, so the low five bits pick each character with equal chance.
  for (unsigned char b : bytes) code.push_back(kFriendCodeAlphabet[b & 31]);
  return code;
}

std::optional<std::string> ParseFriendCode(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    if (c == '-' || c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Testing the length before the push stops at a ninth character; separators were skipped above
    // and don't count, so "abcd-2345" gives "ABCD2345".
    if (kFriendCodeAlphabet.find(c) == std::string_view::npos || code.size() == kFriendCodeLength) return std::nullopt;
    code.push_back(c);
  }
  if (code.size() != kFriendCodeLength) return std::nullopt;
  return code;
}

}  // namespace zindle::server
