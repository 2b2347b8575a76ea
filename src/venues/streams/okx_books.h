// OkxBooksReader: the usual OKX "books" push (okx_swap, okx_spot) read by a
// strict scan (BookScan), before the stream's DOM parse. The scan is several
// times faster than building the DOM, and the book road of OKX is the
// busiest of the generic streams.
//
// It takes a frame only when every member is the usual one with its usual
// type, each once: {"arg":{"channel":"books","instId":text},"action":text,
// "data":[{"asks":rows,"bids":rows,"ts":text,"checksum":int,"prevSeqId":int,
// "seqId":int}]}, rows of two or more texts, nothing after the object. Every
// byte is then checked and apply() leaves the book as apply_stream_message
// leaves it for the parsed frame. Anything else (an event, another channel,
// a number for a text, a repeated key, malformed JSON) reads false, and the
// caller parses the frame as it always did. One reader per stream; warm, it
// reads without the heap. Not thread-safe.
#pragma once

#include "book/order_book.h"

#include <string_view>
#include <vector>

class OkxBooksReader {
 public:
  OkxBooksReader();
  ~OkxBooksReader();
  OkxBooksReader(const OkxBooksReader&) = delete;
  OkxBooksReader& operator=(const OkxBooksReader&) = delete;

  // True when the scan read the whole frame.
  bool read(std::string_view text);
  // The frame read last: a snapshot rebuilds both sides, an update applies
  // its levels (0 removes), bids first. The caller holds the book's lock and
  // runs guard_book after, as for any frame.
  void apply(OrderBook& book) const;

 private:
  bool snapshot_ = false;
  std::vector<BookLevel> bids_, asks_;
};
