// What the ladder painter reads and keeps between frames: the screen-wide
// view preferences, the own orders and positions of a column in the
// painter's form, and the painter's working memory.
#pragma once

#include "book/order_book.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The screen-wide display preferences the ladder reads.
struct LadderViewPrefs {
  float row_h = 16;                 // row height, clamped when drawn
  bool volume_in_money = false;     // volumes × price: the book in USD
  std::uint32_t cluster_minutes = 5;  // the time bucket of the cluster area
  bool operator==(const LadderViewPrefs&) const = default;
};

// An own open order of the column's connection and symbol, as the painter
// reads it. `id` lets the cancel task find the venue's order again.
struct LadderOrder {
  std::string id;
  bool is_buy = false;
  double price = 0;
  double remaining = 0;  // coins
};

// A position of the column's connection and symbol.
struct LadderPosition {
  bool is_long = true;
  double qty = 0;  // coins, positive
  double entry = 0;
  std::optional<double> liquidation;
  std::string leverage;  // the venue's text
};

// Working memory of the painter, kept by the caller between frames so a warm
// frame allocates nothing. One scratch serves every column of a frame.
struct LadderScratch {
  std::vector<BookLevel> bids;  // ascending keys
  std::vector<BookLevel> asks;  // ascending keys
  std::vector<TradePrint> trades;  // the newest 600, oldest first
  std::vector<float> cluster_buy, cluster_sell;  // [bucket × rows + row]
  std::vector<double> row_volume;     // per row, the book volume shown
  std::vector<double> row_order_qty;  // per row, own orders' remaining sum
  std::vector<std::uint8_t> row_order_side;  // bit 0: a buy, bit 1: a sell
  std::vector<float> column_weights, column_edges;  // the columns container's
};
