#include "api/core/multipart.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/core/http_text.h"
#include "api/util/text.h"

namespace tamsu::http::detail {

namespace {

// One parameter of a header value such as `form-data; name="file"`.
std::optional<std::string> header_param(std::string_view value, std::string_view name) {
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string key = lower(trim_copy(value.substr(i, eq - i)));
    size_t p = eq + 1;
    std::string v;
    if (p < value.size() && value[p] == '"') {
      ++p;
      while (p < value.size() && value[p] != '"') {
        // Only an escaped quote is unescaped: file names from Windows carry
        // backslashes of their own.
        if (value[p] == '\\' && p + 1 < value.size() && value[p + 1] == '"') ++p;
        v.push_back(value[p++]);
      }
      i = value.find(';', p);
    } else {
      size_t end = value.find(';', p);
      v = trim_copy(value.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
      i = end;
    }
    if (key == name) return v;
  }
  return std::nullopt;
}

// The parts of a multipart/form-data body in that boundary, by their offsets
// into the body; nothing when the body is not such a form or is cut off.
struct FormPart {
  std::string name, filename, content_type;
  size_t begin = 0, end = 0;
  bool file = false;
};

std::optional<std::vector<FormPart>> split_multipart(std::string_view all, const std::string& boundary) {
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delim = "--" + boundary;
  const std::string next_delim = "\r\n" + delim;
  std::vector<FormPart> parts;
  size_t pos;
  if (all.substr(0, delim.size()) == delim) {
    pos = 0;
  } else {
    pos = all.find(next_delim);
    if (pos == std::string_view::npos) return std::nullopt;
    pos += 2;
  }
  for (;;) {
    pos += delim.size();
    if (all.substr(pos, 2) == "--") break;
    while (pos < all.size() && (all[pos] == ' ' || all[pos] == '\t')) ++pos;
    if (all.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    const size_t head_end = all.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos || head_end - pos > 16384) {
      // A part without headers begins with its blank line.
      if (all.substr(pos, 2) != "\r\n") return std::nullopt;
    }
    FormPart part{};
    size_t content;
    if (all.substr(pos, 2) == "\r\n") {
      content = pos + 2;
    } else {
      std::string_view head = all.substr(pos, head_end - pos);
      size_t i = 0;
      while (i <= head.size()) {
        size_t j = head.find("\r\n", i);
        if (j == std::string_view::npos) j = head.size();
        std::string_view line = head.substr(i, j - i);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
          std::string key = lower(trim_copy(line.substr(0, colon)));
          std::string_view value = line.substr(colon + 1);
          if (key == "content-disposition") {
            part.name = header_param(value, "name").value_or("");
            if (auto f = header_param(value, "filename*")) {
              std::string v = *f;
              size_t q = v.find("''");
              part.filename = percent_decode(q == std::string::npos ? v : v.substr(q + 2), false);
              part.file = true;
            } else if (auto f2 = header_param(value, "filename")) {
              part.filename = *f2;
              part.file = true;
            }
          } else if (key == "content-type") {
            part.content_type = trim_copy(value);
          }
        }
        i = j + 2;
      }
      content = head_end + 4;
    }
    const size_t end = all.find(next_delim, content);
    if (end == std::string_view::npos) return std::nullopt;
    part.begin = content;
    part.end = end;
    // A file field sent without a file has an empty name: a form field.
    if (part.filename.empty()) part.file = false;
    // What the service keeps of a part's head is text: a name the sender's
    // system wrote in another encoding keeps what it can.
    part.filename = text::valid_utf8(part.filename);
    part.content_type = text::valid_utf8(part.content_type);
    parts.push_back(std::move(part));
    pos = end + 2;
  }
  return parts;
}

// A form field holds the sender's own text: bytes that are not UTF-8 are
// refused, naming the field. A part typed as something other than text is
// data, whatever its name.
void check_text_part(const FormPart& p, std::string_view content) {
  if (p.file) return;
  const std::string type = lower(p.content_type);
  if (!type.empty() && !type.starts_with("text/")) return;
  if (!text::is_utf8(content)) throw NotTextError(p.name);
}

// Splits a multipart/form-data body into the request's form fields and
// files. The largest file takes over the body's own buffer, so an upload is
// held once. False when the body is not multipart in that boundary.
bool parse_multipart(std::string& body, const std::string& boundary, Request& req) {
  const auto parts = split_multipart(body, boundary);
  if (!parts) return false;
  const FormPart* largest = nullptr;
  for (const auto& p : *parts)
    if (p.file && (!largest || p.end - p.begin > largest->end - largest->begin)) largest = &p;
  for (const auto& p : *parts) check_text_part(p, std::string_view(body).substr(p.begin, p.end - p.begin));
  for (const auto& p : *parts) {
    if (&p == largest) continue;
    std::string value = body.substr(p.begin, p.end - p.begin);
    if (p.file)
      req.files[p.name] = UploadedFile{p.filename, p.content_type, std::move(value)};
    else
      req.form.emplace(p.name, std::move(value));
  }
  if (largest) {
    const FormPart p = *largest;
    body.resize(p.end);
    body.erase(0, p.begin);
    req.files[p.name] = UploadedFile{p.filename, p.content_type, std::move(body)};
    body.clear();
  }
  return true;
}

// The reader of a streamed route: the body (held once, within the route's
// cap) goes to the handler part by part, in pieces, so that what it writes
// to disk is never copied whole.
PartReader part_reader(std::string body, std::string content_type) {
  auto held = std::make_shared<std::string>(std::move(body));
  auto used = std::make_shared<bool>(false);
  return [held, used, content_type = std::move(content_type)](const PartStart& on_part,
                                                              const PartData& on_data) {
    if (*used) return BodyRead::malformed;
    *used = true;
    const std::string body = std::move(*held);
    held->clear();
    if (body.empty() || !lower(content_type).starts_with("multipart/form-data"))
      return BodyRead::not_multipart;
    const auto parts = split_multipart(body, header_param(content_type, "boundary").value_or(""));
    if (!parts) return BodyRead::malformed;
    constexpr size_t kPiece = 8192;
    for (const auto& p : *parts) {
      if (on_part && !on_part(PartHeader{p.name, p.file ? p.filename : "", p.content_type})) continue;
      check_text_part(p, std::string_view(body).substr(p.begin, p.end - p.begin));
      for (size_t at = p.begin; at < p.end; at += kPiece)
        if (on_data && !on_data(body.data() + at, std::min(kPiece, p.end - at))) break;
    }
    return BodyRead::complete;
  };
}

}  // namespace

bool take_body(BodyKind kind, Request& req) {
  const std::string content_type = req.header("content-type").value_or("");
  if (kind == BodyKind::streamed) {
    req.read_parts = part_reader(std::move(req.body), content_type);
    req.body.clear();
    return true;
  }
  // Nothing to split (the route says what it misses), or a body that stays text.
  if (kind != BodyKind::upload || req.body.empty()) return true;
  const std::string type = lower(content_type);
  if (type.starts_with("multipart/form-data"))
    return parse_multipart(req.body, header_param(content_type, "boundary").value_or(""), req);
  if (type.starts_with("application/x-www-form-urlencoded")) {
    parse_query(req.body, req.form);
    for (const auto& [name, value] : req.form)
      if (!text::is_utf8(value)) throw NotTextError(name);
  }
  return true;
}

}  // namespace tamsu::http::detail
