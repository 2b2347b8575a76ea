// Public (unsigned) requests of the venues: a GET through the proxy the user
// set for the venue id, with no headers and no body of our own.
#pragma once

#include "net/http_client.h"

#include <string>
#include <string_view>

// Prepares, sends nothing, never fails: a URL that does not parse surfaces as
// the transport's error text when get_json sends it.
PreparedRequest fetch_public_json(std::string_view venue_id, std::string url);
