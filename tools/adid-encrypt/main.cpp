// zindle-adid-encrypt: turns plain ad-unit ids into the Base64 text stored in a skin's
// GameData file (with "didEncryptAdIDs": true), or back with --decrypt to check a file.
// The key comes from ZINDLE_ADS_DECRYPT_KEY / ZINDLE_ADS_DECRYPT_SALT, else from the build
// settings file (assets/settings/build.json, or --build-settings). The key is never printed.
//
//   zindle-adid-encrypt my.banner.id my.reward.id
//   printf 'id-one\nid-two\n' | zindle-adid-encrypt
//   zindle-adid-encrypt --decrypt <base64>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/Game.h"

int main(int argc, char** argv) {
  CLI::App app{"Encrypts ad-unit ids for the designer settings."};
  std::vector<std::string> ids;
  bool decrypt = false;
  std::string buildSettings;
  app.add_option("ids", ids, "ids to convert; read one per line from standard input when none are given");
  app.add_flag("-d,--decrypt", decrypt, "decrypt Base64 ids instead of encrypting plain ones");
  app.add_option("--build-settings", buildSettings, "build settings file holding adsDecryptKey and adsDecryptSalt")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);

  std::optional<zindle::AdIdKey> key;
  if (!buildSettings.empty()) {
    key = zindle::Game::AdsDecryptKeyFrom(buildSettings);
  } else {
    key = zindle::Game::AdsDecryptKey();
  }
  if (!key) {
    std::cerr << "zindle-adid-encrypt: no usable key: set ZINDLE_ADS_DECRYPT_KEY and ZINDLE_ADS_DECRYPT_SALT "
                 "(24 hex digits), or give a build settings file with adsDecryptKey and adsDecryptSalt\n";
    return 2;
  }

  if (ids.empty()) {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) ids.push_back(line);
    }
  }

  int failures = 0;
  for (const auto& id : ids) {
    auto out = decrypt ? zindle::Game::DecryptAdIDWith(id, *key) : zindle::Game::EncryptAdIDWith(id, *key);
    if (!out) {
      std::cerr << "zindle-adid-encrypt: cannot " << (decrypt ? "decrypt" : "encrypt") << " \"" << id << "\"\n";
      ++failures;
      continue;
    }
    std::cout << *out << '\n';
  }
  return failures == 0 ? 0 : 1;
}
