#include "book/frame_parser.h"

#include <algorithm>
#include <new>

FrameArena::FrameArena(std::size_t first_chunk) {
  chunks_.push_back({std::make_unique<unsigned char[]>(first_chunk), first_chunk});
}

void FrameArena::reset() {
  // One oversized frame must not pin its memory for the life of the stream:
  // past a few MiB the extra chunks go, and the next big frame pays again.
  constexpr std::size_t kKeep = 4u << 20;
  std::size_t held = 0;
  for (const Chunk& c : chunks_) held += c.size;
  if (held > kKeep && chunks_.size() > 1) chunks_.resize(1);
  chunk_ = 0;
  used_ = 0;
}

void* FrameArena::do_allocate(std::size_t n, std::size_t align) {
  for (;;) {
    Chunk& c = chunks_[chunk_];
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (at <= c.size && n <= c.size - at) {
      used_ = at + n;
      return c.data.get() + at;
    }
    if (chunk_ + 1 == chunks_.size()) {
      // Doubling keeps the chunk count small for a stream whose frames grow.
      std::size_t size = std::max(c.size * 2, n + align);
      chunks_.push_back({std::make_unique<unsigned char[]>(size), size});
    }
    ++chunk_;
    used_ = 0;
  }
}

// The parser's own stack stays on the heap (kept across frames); only the
// values go to the arena.
FrameParser::FrameParser() = default;

Result<const json::value*> FrameParser::parse(std::string_view text) {
  // The old value lives in the arena: it goes before the arena rewinds.
  value_.reset();
  arena_.reset();
  parser_.reset(json::storage_ptr(&arena_));
  json::error_code ec;
  parser_.write(text.data(), text.size(), ec);
  if (ec) {
    parser_.reset();
    return Error{"invalid JSON: " + ec.message()};
  }
  value_.emplace(parser_.release());
  return &*value_;
}
