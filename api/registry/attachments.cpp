// File attachments of residents, households, houses and visits: the list,
// uploads written to the upload folder as they arrive, downloads, image
// previews and deleting.
//
// Uploaded names and types come from any computer on the LAN, so none of them
// decides where a file goes or how a browser treats it: the stored name is
// made here (its extension letters and digits only), every stored name read
// back is checked to stay inside the upload folder, previews are given only
// to image extensions with the extension's own type, and download names are
// sent only in their encoded form.
#include "api/registry/attachments.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "api/core/fields.h"
#include "api/shared/form_values.h"
#include "api/util/clock.h"
#include "api/util/crypto.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoAttachment = "附件不存在";
constexpr const char* kFileLost = "文件已丢失";
constexpr const char* kTooLarge = "文件不能超过 20MB";

constexpr std::uint64_t kMaxFileBytes = 20971520;
// Text fields of the upload form are short; more than this is not kept.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;
constexpr std::size_t kMaxExtension = 8;

constexpr std::array<const char*, 4> kEntityTypes = {"resident", "household", "house", "visit"};
constexpr std::array<const char*, 4> kFormFields = {"entity_type", "entity_id", "category", "remark"};

struct ImageType {
  const char* extension;
  const char* content_type;
};
constexpr ImageType kImageTypes[] = {{"png", "image/png"}, {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
                                     {"gif", "image/gif"}, {"webp", "image/webp"}, {"bmp", "image/bmp"}};

bool ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The extension of an uploaded name from its last dot, without the dot.
std::string extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// ".ext" of the stored name: the uploaded extension's letters and digits.
std::string stored_extension(const std::string& upload_name) {
  std::string ext;
  for (char c : extension_of(upload_name)) {
    if (!ascii_alnum(c)) continue;
    ext.push_back(c);
    if (ext.size() == kMaxExtension) break;
  }
  return ext.empty() ? ext : "." + ext;
}

std::string new_stored_name(const std::string& upload_name) {
  static const char* hex = "0123456789abcdef";
  std::string date;
  for (char c : clock::today_text())
    if (c != '-') date.push_back(c);
  std::string id;
  for (unsigned char b : crypto::random_bytes(16)) {
    id.push_back(hex[b >> 4]);
    id.push_back(hex[b & 15]);
  }
  return date + "_" + id + stored_extension(upload_name);
}

fs::path upload_folder(const Ctx& ctx) {
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(fs::absolute(ctx.shared.config.upload_dir, ec), ec);
  if (ec) throw ApiError(500, "附件目录不可用");
  return dir;
}

// The file of a stored name, or nothing when the name would lead outside the
// upload folder (a separator, a parent step, a link pointing elsewhere).
std::optional<fs::path> stored_path(const fs::path& folder, const std::string& stored_name) {
  if (stored_name.empty() || stored_name == "." || stored_name == ".." ||
      stored_name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
    return std::nullopt;
  std::error_code ec;
  fs::path full = fs::weakly_canonical(folder / fs::path(stored_name), ec);
  if (ec || full.parent_path() != folder) return std::nullopt;
  return full;
}

// RFC 5987 form of a file name, without the characters that could end or
// split the header.
std::string disposition(const char* kind, const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string enc;
  for (unsigned char c : name) {
    if (c == '\r' || c == '\n' || c == '"') continue;
    if (ascii_alnum(static_cast<char>(c)) ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      enc.push_back(static_cast<char>(c));
    } else {
      enc.push_back('%');
      enc.push_back(hex[c >> 4]);
      enc.push_back(hex[c & 15]);
    }
  }
  std::string out(kind);
  if (!enc.empty()) out += "; filename*=UTF-8''" + enc;
  return out;
}

// A stored type as a header can carry it; anything else is `fallback`.
std::string header_type(const std::string& stored, const char* fallback) {
  if (stored.empty() || stored.find('/') == std::string::npos) return fallback;
  for (unsigned char c : stored)
    if (c < 0x20 || c > 0x7E) return fallback;
  return stored;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  std::string data(static_cast<std::size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
  return data;
}

// ---- the upload -------------------------------------------------------------

// One upload form as it arrives: the text fields kept, the file written
// straight to its stored name. Until kept, the file is removed again when
// the object goes, so a refused or failed upload leaves nothing behind.
class UploadSink {
 public:
  explicit UploadSink(fs::path folder) : folder_(std::move(folder)) {}
  ~UploadSink() { discard(); }
  UploadSink(const UploadSink&) = delete;
  UploadSink& operator=(const UploadSink&) = delete;

  bool on_part(const http::PartHeader& h) {
    current_ = nullptr;
    writing_ = false;
    if (h.name == "file") {
      if (has_file) return false;  // the first file counts
      has_file = true;
      upload_name = h.filename.empty() ? "file.bin" : h.filename;
      content_type = h.content_type;
      return open_file();
    }
    for (const char* name : kFormFields) {
      if (h.name != name || fields.count(name)) continue;
      current_ = &fields[name];
      return true;
    }
    return false;
  }

  bool on_data(const char* data, std::size_t n) {
    if (current_) {
      if (current_->size() + n > kMaxFieldBytes) {
        overlong = true;
        return false;
      }
      current_->append(data, n);
      return true;
    }
    if (!writing_) return false;
    size += n;
    if (size > kMaxFileBytes) {
      too_large = true;
      discard();
      return false;
    }
    out_.write(data, static_cast<std::streamsize>(n));
    if (!out_) {
      write_failed = true;
      discard();
      return false;
    }
    return true;
  }

  // After the body: the file complete on disk (or a write failure noted).
  void finish() {
    writing_ = false;
    if (!out_.is_open()) return;
    out_.close();
    if (out_.fail()) {
      write_failed = true;
      discard();
    }
  }

  void keep() { kept_ = true; }

  std::map<std::string, std::string> fields;
  bool overlong = false;
  bool has_file = false;
  std::string upload_name;
  std::string content_type;
  std::string stored_name;
  std::uint64_t size = 0;
  bool too_large = false;
  bool write_failed = false;

 private:
  bool open_file() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    stored_name = new_stored_name(upload_name);
    auto path = stored_path(folder_, stored_name);
    if (path) out_.open(*path, std::ios::binary | std::ios::trunc);
    if (!path || !out_) {
      write_failed = true;
      return false;
    }
    path_ = *path;
    writing_ = true;
    return true;
  }

  void discard() {
    writing_ = false;
    if (out_.is_open()) out_.close();
    if (!kept_ && !path_.empty()) {
      std::error_code ec;
      fs::remove(path_, ec);
      path_.clear();
    }
  }

  fs::path folder_;
  fs::path path_;
  std::ofstream out_;
  std::string* current_ = nullptr;
  bool writing_ = false;
  bool kept_ = false;
};

struct AttachmentIn {
  std::string entity_type;
  std::int64_t entity_id = 0;
  std::string category;
  std::string remark;
};

// The form's fields, checked as a body would be (a 422 naming the field).
AttachmentIn read_form(const UploadSink& sink) {
  // The frame has refused fields that are not UTF-8, naming them.
  json body = json::object();
  for (const auto& [name, value] : sink.fields) body[name] = value;
  http::Fields f(body);
  AttachmentIn in;
  if (!sink.fields.count("entity_type")) f.fail("entity_type", "缺少必填项", "value_error.missing");
  in.entity_type = f.str_or("entity_type", "");
  if (!sink.fields.count("entity_id")) {
    f.fail("entity_id", "缺少必填项", "value_error.missing");
  } else if (auto id = f.opt_int("entity_id")) {
    // entity_id is a signed 32-bit column.
    if (*id < INT32_MIN || *id > INT32_MAX)
      f.fail("entity_id", "数值超出范围", "value_error.number.not_in_range");
    else
      in.entity_id = *id;
  }
  in.category = form::text(f, "category", 64);
  in.remark = text::cut(f.str_or("remark", ""), 255);
  if (sink.overlong) f.fail("body", "表单内容过长", "value_error.any_str.max_length");
  if (!sink.has_file) f.fail("file", "缺少必填项", "value_error.missing");
  f.check();
  return in;
}

Response upload_attachment(Ctx& ctx) {
  UploadSink sink(upload_folder(ctx));
  http::BodyRead read = http::BodyRead::not_multipart;
  if (ctx.req.read_parts)
    read = ctx.req.read_parts([&](const http::PartHeader& h) { return sink.on_part(h); },
                              [&](const char* data, std::size_t n) { return sink.on_data(data, n); });
  sink.finish();
  if (read == http::BodyRead::too_large) throw ApiError(400, kTooLarge);
  if (read == http::BodyRead::malformed) throw ApiError(400, "上传内容不完整或格式错误");

  const AttachmentIn in = read_form(sink);
  bool known = false;
  for (const char* t : kEntityTypes) known = known || in.entity_type == t;
  if (!known) throw ApiError(400, "不支持的附件对象");
  if (sink.too_large) throw ApiError(400, kTooLarge);
  if (sink.size == 0 && !sink.write_failed) throw ApiError(400, "空文件");
  if (sink.write_failed) throw ApiError(500, "附件保存失败");

  const std::string file_name = text::cut(sink.upload_name, 255);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    return tx
        .exec(
            "INSERT INTO attachments (entity_type, entity_id, category, file_name, stored_name, mime_type, "
            "file_size, user_id, remark) VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s)",
            {in.entity_type, in.entity_id, in.category, file_name, sink.stored_name,
             text::cut(sink.content_type, 100), sink.size, nullable(ctx.uid()), in.remark})
        .lastrowid;
  });
  sink.keep();
  ctx.log("upload", "attachment", id, sink.upload_name);
  return json{{"id", id}, {"file_name", file_name}};
}

// ---- reading and deleting ---------------------------------------------------

Response list_attachments(Ctx& ctx) {
  const auto entity_type = ctx.req.query_str("entity_type");
  if (!entity_type)
    throw http::validation_error({"query", "entity_type"}, "缺少必填项", "value_error.missing");
  const auto entity_id = ctx.req.query_int("entity_id");
  if (!entity_id) throw http::validation_error({"query", "entity_id"}, "缺少必填项", "value_error.missing");
  return ctx.read([&](db::Connection& c) {
    json items = json::array();
    for (auto& row : c.query("SELECT a.*, u.display_name AS operator_name FROM attachments a "
                             "LEFT JOIN users u ON u.id=a.user_id WHERE a.entity_type=%s AND a.entity_id=%s "
                             "ORDER BY a.id DESC",
                             {*entity_type, *entity_id})) {
      form::timestamps_as_text(row, {"created_at"});
      items.push_back(std::move(row));
    }
    return json{{"items", std::move(items)}};
  });
}

db::Row find_attachment(Ctx& ctx, std::int64_t aid) {
  return ctx.read([&](db::Connection& c) {
    return find_or_404(c, "SELECT file_name, stored_name, mime_type FROM attachments WHERE id=%s", {aid},
                       kNoAttachment);
  });
}

std::string stored_file(const Ctx& ctx, const db::Row& row) {
  auto path = stored_path(upload_folder(ctx), text_of(row, "stored_name"));
  auto data = path ? read_file(*path) : std::nullopt;
  if (!data) throw ApiError(404, kFileLost);
  return std::move(*data);
}

Response send_file(std::string data, std::string type, const char* kind, const std::string& name) {
  Response r = Response::bytes(std::move(data), std::move(type));
  r.headers.emplace_back("Content-Disposition", disposition(kind, name));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

Response download_attachment(Ctx& ctx) {
  const db::Row row = find_attachment(ctx, ctx.req.path_int("aid"));
  std::string data = stored_file(ctx, row);
  return send_file(std::move(data), header_type(text_of(row, "mime_type"), "application/octet-stream"),
                   "attachment", text_of(row, "file_name"));
}

Response preview_attachment(Ctx& ctx) {
  const db::Row row = find_attachment(ctx, ctx.req.path_int("aid"));
  const std::string name = text_of(row, "file_name");
  const std::string ext = text::to_lower(extension_of(name));
  const char* type = nullptr;
  for (const auto& t : kImageTypes)
    if (ext == t.extension) type = t.content_type;
  if (!type) throw ApiError(400, "仅支持预览图片附件，其他类型请下载");
  std::string data = stored_file(ctx, row);
  return send_file(std::move(data), type, "inline", name);
}

Response delete_attachment(Ctx& ctx) {
  const std::int64_t aid = ctx.req.path_int("aid");
  const db::Row row = ctx.write([&](Tx& tx) {
    db::Row found =
        find_or_404(tx, "SELECT file_name, stored_name FROM attachments WHERE id=%s", {aid}, kNoAttachment);
    tx.exec("DELETE FROM attachments WHERE id=%s", {aid});
    return found;
  });
  // The row is gone whatever becomes of the file.
  if (auto path = stored_path(upload_folder(ctx), text_of(row, "stored_name"))) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
  const std::string name = text_of(row, "file_name");
  ctx.log("delete", "attachment", aid, name);
  return json{{"ok", true}};
}

}  // namespace

void attachment_routes(Routes& r) {
  // Made at start so the first upload finds it; a folder that cannot be
  // made is made again (or refused) on upload.
  std::error_code ec;
  fs::create_directories(r.shared().config.upload_dir, ec);
  r.get("/api/attachments", Gate::User, list_attachments);
  r.post_streamed("/api/attachments", Gate::Write, http::kAttachmentBodyLimit, upload_attachment);
  r.get("/api/attachments/{aid}/download", Gate::User, download_attachment);
  r.get("/api/attachments/{aid}/preview", Gate::User, preview_attachment);
  r.del("/api/attachments/{aid}", Gate::Write, delete_attachment);
}

}  // namespace tamsu::registry
