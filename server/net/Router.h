#pragma once
// Maps a method and an exact path to the handler of one operation. Services add their routes at
// start, before the listener runs; afterwards the table is only read, from any thread.
#include <map>
#include <string>
#include <utility>

#include "server/net/Http.h"

namespace zindle::server {

class Router {
 public:
  // Throws std::logic_error when the route is taken: two services must not claim one path.
  void Add(http::verb method, std::string path, HttpHandler handler);
  void AddUpgrade(std::string path, UpgradeHandler handler);
  // The upgrade of `path` on a TLS listener.
  void AddTlsUpgrade(std::string path, TlsUpgradeHandler handler);

  // Answers 404 for an unknown path and 405 for a known path with another method.
  HttpResponse Dispatch(const HttpRequest& req, const RequestContext& ctx) const;
  const UpgradeHandler* FindUpgrade(std::string_view target) const;
  const TlsUpgradeHandler* FindTlsUpgrade(std::string_view target) const;

 private:
  std::map<std::pair<std::string, http::verb>, HttpHandler> routes_;
  std::map<std::string, UpgradeHandler, std::less<>> upgrades_;
  std::map<std::string, TlsUpgradeHandler, std::less<>> tlsUpgrades_;
};

// The path part of a request target (what comes before '?').
std::string_view TargetPath(std::string_view target);

}  // namespace zindle::server
