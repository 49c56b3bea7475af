// Paging of list routes: `page` from 1 and `page_size` within a route's bounds.
#pragma once

#include <cstdint>

#include "api/core/http.h"

namespace tamsu {

struct Page {
  std::int64_t number = 1;
  std::int64_t size = 50;
  std::int64_t offset = 0;
  // A page so far out that no row can be on it (its offset would overflow).
  bool beyond_end = false;

  // Reads `page` (>= 1) and `page_size` (1..max_size); out of range is a 422.
  static Page from(const http::Request& req, std::int64_t default_size, std::int64_t max_size,
                   std::int64_t min_size = 1) {
    Page p;
    p.number = req.query_int_in("page", 1, 1, INT64_MAX);
    p.size = req.query_int_in("page_size", default_size, min_size, max_size);
    std::int64_t off = 0;
    if (__builtin_mul_overflow(p.number - 1, p.size, &off) || off > (INT64_C(1) << 53)) {
      p.beyond_end = true;
      off = 0;
    }
    p.offset = off;
    return p;
  }
};

}  // namespace tamsu
