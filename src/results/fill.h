// One own execution of an account, as every fills reader gives it.
#pragma once

#include <cstdint>
#include <string>

struct Fill {
  std::string symbol{};  // the terminal symbol
  std::int64_t time_ms = 0;
  double qty = 0;
  double price = 0;
  double fee = 0;  // 0 when unknown
  bool is_buy = false;
  bool operator==(const Fill&) const = default;
};
