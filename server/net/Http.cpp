#include "server/net/Http.h"

namespace zindle::server {

HttpResponse JsonResponse(http::status status, const nlohmann::json& body, unsigned version) {
  HttpResponse res{status, version};
  res.set(http::field::content_type, "application/json");
  res.set(http::field::cache_control, "no-store");
  // Replace rather than throw on text that is not UTF-8; only the store's own data goes out here.
  res.body() = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  res.prepare_payload();
  return res;
}

HttpResponse ErrorResponse(http::status status, std::string_view code, std::string_view message, unsigned version) {
  return JsonResponse(status, nlohmann::json{{"error", code}, {"message", message}}, version);
}

}  // namespace zindle::server
