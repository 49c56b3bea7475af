/*
 * Wraps workbook bytes as a response with the xlsx content type and file name.
 */
#include "api/shared/xlsx_response.h"

#include <utility>

namespace tamsu::xlsx {

http::Response response(std::string bytes, std::string file_name) {
  return http::Response::bytes(std::move(bytes), kContentType, std::move(file_name));
}

}  // namespace tamsu::xlsx
