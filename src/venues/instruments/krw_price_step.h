// The price ladder of the Korean won markets: Upbit and Bithumb step their
// prices by the same table.
#pragma once

// 1000 from 2000000 down to 0.001 from 1, and 0.0001 below 1 or for a price
// that is not a number.
inline double krw_price_step(double price) {
  struct Row {
    double from, step;
  };
  static constexpr Row kLadder[] = {
      {2000000, 1000}, {1000000, 500}, {500000, 100}, {100000, 50}, {10000, 10},
      {1000, 1},       {100, 0.1},     {10, 0.01},    {1, 0.001},
  };
  for (const Row& row : kLadder)
    if (price >= row.from) return row.step;  // NaN reaches no row
  return 0.0001;
}
