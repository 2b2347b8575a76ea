#include "venues/public_request.h"

#include <utility>

PreparedRequest fetch_public_json(std::string_view venue_id, std::string url) {
  PreparedRequest p{http_client_for(venue_id), HttpRequest{}};
  p.request.method = "GET";
  p.request.url = std::move(url);
  return p;
}
