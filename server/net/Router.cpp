/*
 * Looks handlers up by exact path in three maps: operations keyed by path and method, and upgrades
 * for plain and TLS connections keyed by path alone. Adding a duplicate throws, and lookups ignore
 * the query string. Nothing here takes a lock, so every route must be in place before other
 * threads start looking routes up.
 */
#include "server/net/Router.h"

#include <stdexcept>

namespace zindle::server {

std::string_view TargetPath(std::string_view target) {
  auto q = target.find('?');
  return q == std::string_view::npos ? target : target.substr(0, q);
}

void Router::Add(http::verb method, std::string path, HttpHandler handler) {
  // The path is copied into the key, not moved, because the error message still needs it.
  auto [it, inserted] = routes_.emplace(std::make_pair(path, method), std::move(handler));
  if (!inserted) throw std::logic_error("route registered twice: " + path);
}

void Router::AddUpgrade(std::string path, UpgradeHandler handler) {
  auto [it, inserted] = upgrades_.emplace(path, std::move(handler));
  if (!inserted) throw std::logic_error("upgrade route registered twice: " + path);
}

void Router::AddTlsUpgrade(std::string path, TlsUpgradeHandler handler) {
  auto [it, inserted] = tlsUpgrades_.emplace(path, std::move(handler));
  if (!inserted) throw std::logic_error("TLS upgrade route registered twice: " + path);
}

HttpResponse Router::Dispatch(const HttpRequest& req, const RequestContext& ctx) const {
  const std::string path(TargetPath(View(req.target())));
  if (auto it = routes_.find({path, req.method()}); it != routes_.end()) {
    HttpResponse res = it->second(req, ctx);
    res.version(req.version());
    return res;
  }
  // Reached only when path and method found no match together, so a path met here belongs to
  // another method: with just POST /a registered, GET /a answers 405 and GET /b falls through to
  // 404.
  for (const auto& [key, handler] : routes_) {
    if (key.first == path) {
      HttpResponse res = ErrorResponse(http::status::method_not_allowed, "MethodNotAllowed",
                                       "this operation takes another HTTP method", req.version());
      return res;
    }
  }
  return ErrorResponse(http::status::not_found, "UnknownOperation", "no such operation: " + path, req.version());
}

const UpgradeHandler* Router::FindUpgrade(std::string_view target) const {
  // The pointer returned refers into the map, so it is valid only while the router lives.
  auto it = upgrades_.find(TargetPath(target));
  return it == upgrades_.end() ? nullptr : &it->second;
}

}  // namespace zindle::server

namespace zindle::server {

const TlsUpgradeHandler* Router::FindTlsUpgrade(std::string_view target) const {
  auto it = tlsUpgrades_.find(TargetPath(target));
  return it == tlsUpgrades_.end() ? nullptr : &it->second;
}

}  // namespace zindle::server
