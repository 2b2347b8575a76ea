// The standard reason phrases of HTTP statuses: what the HTTP client puts in a
// reply's reason and the CONNECT tunnel and reply checks show beside a status.
#pragma once

#include <string_view>

// The standard reason phrase of an HTTP status ("Too Many Requests"); "" for
// a status that has none.
std::string_view reason_phrase(int status);
