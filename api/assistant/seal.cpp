// The stored name of the seal comes back from the database, and a restored
// backup can bring any text there: it names a file only when it has the form
// this module gives names (seal_ + 32 hexadecimal digits + an image suffix),
// and then only inside the seal folder. Anything else counts as no seal, for
// reading and deleting alike.
#include "api/assistant/seal.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "api/shared/app_settings.h"
#include "api/util/crypto.h"
#include "api/util/files.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileKey = "docs_seal_file";
constexpr const char* kEnabledKey = "docs_seal_enabled";
constexpr std::size_t kMaxSealBytes = 5242880;

fs::path seal_folder(const Config& config) {
  std::error_code ec;
  fs::path dir = fs::absolute(config.upload_dir, ec);
  if (ec) throw ApiError(500, "附件目录不可用");
  return dir / "docs_seal";
}

// "png", "jpg", "jpeg", "webp" or "gif" (lower case) of a name ending so in
// any letter case; nothing for other names.
std::optional<std::string> image_suffix(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string suffix = text::to_lower(name.substr(dot + 1));
  for (const char* ok : {"png", "jpg", "jpeg", "webp", "gif"})
    if (suffix == ok) return suffix;
  return std::nullopt;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `name` is a name this module gives: seal_<32 hex>.<image suffix>.
bool is_seal_name(const std::string& name) {
  const std::string lower = text::to_lower(name);
  if (lower.size() < 5 + 32 + 4 || lower.compare(0, 5, "seal_") != 0 || lower[37] != '.') return false;
  for (std::size_t i = 5; i < 37; ++i)
    if (!is_hex_digit(lower[i])) return false;
  return image_suffix(lower).has_value() && lower.find('.', 38) == std::string::npos;
}

std::string media_type(const std::string& suffix) {
  if (suffix == "png") return "image/png";
  if (suffix == "jpg" || suffix == "jpeg") return "image/jpeg";
  return "image/" + suffix;  // webp, gif
}

// The current seal's file, when the stored name is one of ours and the file
// is there.
std::optional<fs::path> seal_file(const Config& config, db::Connection& c) {
  const std::string name = app_setting(c, kFileKey).value_or("");
  if (!is_seal_name(name)) return std::nullopt;
  fs::path path = seal_folder(config) / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

bool seal_enabled(db::Connection& c) { return app_setting(c, kEnabledKey).value_or("1") != "0"; }

Response get_seal(Ctx& ctx) {
  return ctx.read([&](db::Connection& c) { return seal_object(ctx.shared.config, c); });
}

Response seal_image(Ctx& ctx) {
  const auto path = ctx.read([&](db::Connection& c) { return seal_file(ctx.shared.config, c); });
  if (!path) throw ApiError(404, "尚未上传印章");
  std::string data;
  try {
    data = files::read_all(*path);
  } catch (const std::exception&) {
    throw ApiError(404, "尚未上传印章");
  }
  return Response::bytes(std::move(data), media_type(*image_suffix(path->filename().string())));
}

std::string form_value(const Request& req, const char* name, const std::string& fallback) {
  auto it = req.form.find(name);
  return it == req.form.end() ? fallback : it->second;
}

// A new seal never costs the old one: the new file is written first, the
// setting then names it, and only after that commit does the old file go.
Response upload_seal(Ctx& ctx) {
  // A file part sent without a file name arrives as a form field.
  std::string content, upload_name = "seal.png";
  if (auto file = ctx.req.files.find("file"); file != ctx.req.files.end()) {
    content = std::move(file->second.content);
    if (!file->second.filename.empty()) upload_name = file->second.filename;
  } else if (auto field = ctx.req.form.find("file"); field != ctx.req.form.end()) {
    content = std::move(field->second);
  } else {
    throw http::validation_error({"body", "file"}, "缺少必填项", "value_error.missing");
  }
  if (content.empty()) throw ApiError(400, "空文件");
  if (content.size() > kMaxSealBytes) throw ApiError(400, "印章图片不能超过 5MB");
  const auto suffix = image_suffix(upload_name);
  if (!suffix) throw ApiError(400, "请上传 PNG/JPG 图片");
  const std::string enabled_form = form_value(ctx.req, "enabled", "1");
  const bool enabled = !(enabled_form == "0" || enabled_form == "false" || enabled_form == "False");

  const fs::path folder = seal_folder(ctx.shared.config);
  const std::string name = "seal_" + text::hex(crypto::random_bytes(16)) + "." + *suffix;
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    files::write_durably(folder / name, content);
  } catch (const std::exception&) {
    throw ApiError(500, "印章保存失败");
  }
  std::string previous;
  try {
    previous = ctx.write([&](Tx& tx) {
      const std::string old = app_setting(tx, kFileKey).value_or("");
      put_app_setting(tx, kFileKey, name);
      put_app_setting(tx, kEnabledKey, enabled ? "1" : "0");
      return old;
    });
  } catch (...) {
    std::error_code ec;
    fs::remove(folder / name, ec);
    throw;
  }
  if (is_seal_name(previous) && previous != name) {
    std::error_code ec;
    fs::remove(folder / previous, ec);
  }
  ctx.log("upload", "docs_seal", std::nullopt, name);
  return ctx.read([&](db::Connection& c) { return seal_object(ctx.shared.config, c); });
}

Response put_seal_settings(Ctx& ctx) {
  const bool enabled = ctx.req.query_bool_or("enabled", true);
  ctx.write([&](Tx& tx) { put_app_setting(tx, kEnabledKey, enabled ? "1" : "0"); });
  return ctx.read([&](db::Connection& c) { return seal_object(ctx.shared.config, c); });
}

}  // namespace

nlohmann::json seal_object(const Config& config, db::Connection& c) {
  const bool enabled = seal_enabled(c);
  const auto path = seal_file(config, c);
  std::string data_url;
  if (path) {
    try {
      data_url = "data:" + media_type(*image_suffix(path->filename().string())) + ";base64," +
                 text::base64(files::read_all(*path));
    } catch (const std::exception&) {
      // A file that cannot be read is no seal.
      return json{{"enabled", enabled}, {"has_seal", false}, {"data_url", ""}};
    }
  }
  return json{{"enabled", enabled}, {"has_seal", path.has_value()}, {"data_url", data_url}};
}

nlohmann::json no_seal_object() { return json{{"enabled", false}, {"has_seal", false}, {"data_url", ""}}; }

void seal_routes(Routes& r) {
  r.get("/api/portal/docs/seal", Gate::User, get_seal);
  r.post_upload("/api/portal/docs/seal", Gate::Write, http::kAttachmentBodyLimit, upload_seal);
  r.put("/api/portal/docs/seal/settings", Gate::Write, put_seal_settings);
  r.get("/api/portal/docs/seal/file", Gate::User, seal_image);
}

}  // namespace tamsu::assistant
