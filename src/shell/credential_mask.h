// The one credential mask: every failure text, log line and debug dump of a
// private request passes through it before anyone sees it. A venue page that
// echoes the request (its head, its query, its body) would otherwise show the
// key, the secret, the passphrase, and what is derived from them: the
// signature of the request, KuCoin's passphrase under the secret, a login's
// token or cookie.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// True for a name whose value is a credential or is derived from one:
// tokens, secrets, passwords and passphrases, cookies, authorizations, api
// keys, signatures ("KC-API-SIGN", "X-BAPI-SIGN", "OK-ACCESS-SIGN",
// "signature"), listen keys. Compared in lower case without '_', '-' and
// ' ', so "accessToken", "access_token" and "ACCESS-TOKEN" meet.
bool is_secret_name(std::string_view name);

// `text` with
// - every value that follows a secret name as a header ("KC-API-SIGN: v"), a
//   query or form item ("signature=v") or a JSON member ("token":"v", an
//   object or array whole) replaced by "***"; an authorization keeps its
//   scheme word ("Basic ***");
// - every occurrence of each value of `credentials` and `derived` of 4
//   characters or more (a 7-character passphrase too), and of its
//   percent-encoded and JSON-escaped forms, replaced by "***".
// A bare value after a name (not a JSON string) is masked when it looks like
// a signature or a token (8 or more characters with a digit or "+/=%", or 20
// or more): "apikey: invalid" is a venue's message, not a value.
// The request's own values go into `derived` (the header values of its
// secret names), so an echo without the names is masked too.
std::string mask_credentials(std::string text, std::initializer_list<std::string_view> credentials,
                             std::span<const std::string> derived = {});

// The text walks the masks share, for JSON that may be cut or broken:
// the index just past the string literal that opens at s[at] (a '"'), and
// just past the bracketed value that opens at s[at] (strings inside
// skipped); the end of the text when either never closes.
std::size_t json_string_end(std::string_view s, std::size_t at);
std::size_t json_bracket_end(std::string_view s, std::size_t at);
