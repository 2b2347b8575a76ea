// FrameParser: parses one venue frame after another into a JSON value that
// lives in a reused arena, so a warm feed parses without touching the heap.
// One parser per stream; not thread-safe.
#pragma once

#include "shell/result.h"

#include <boost/json/memory_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace json = boost::json;

// A bump arena whose chunks survive reset(): after the first frames of a
// stream every allocation is a pointer bump into memory it already holds.
class FrameArena final : public json::memory_resource {
 public:
  explicit FrameArena(std::size_t first_chunk = 64 * 1024);
  FrameArena(const FrameArena&) = delete;
  FrameArena& operator=(const FrameArena&) = delete;

  // Forgets every allocation; the chunks stay for the next frame.
  void reset();

 private:
  void* do_allocate(std::size_t n, std::size_t align) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const json::memory_resource& other) const noexcept override { return this == &other; }

  struct Chunk {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
  };
  std::vector<Chunk> chunks_;
  std::size_t chunk_ = 0;  // the chunk being filled
  std::size_t used_ = 0;   // bytes used in it
};

class FrameParser {
 public:
  FrameParser();
  FrameParser(const FrameParser&) = delete;
  FrameParser& operator=(const FrameParser&) = delete;

  // The value of one whole JSON text; valid until the next parse. Error:
  // "invalid JSON: " and the parser's reason.
  Result<const json::value*> parse(std::string_view text);

 private:
  FrameArena arena_;
  json::parser parser_;
  std::optional<json::value> value_;
};

namespace boost::json {
// Values in the arena free nothing one by one: their destructors can skip it.
template <>
struct is_deallocate_trivial<FrameArena> : std::true_type {};
}  // namespace boost::json
