#include "api/security/backup_stream.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <istream>
#include <mutex>
#include <streambuf>
#include <thread>
#include <unordered_set>
#include <vector>

#include "api/core/http.h"
#include "api/security/backup_crypto.h"
#include "api/security/backup_format.h"
#include "api/security/settings.h"
#include "api/util/crypto.h"
#include "api/util/text.h"
#include "api/util/zip_directory.h"

namespace tamsu::security {

namespace fs = std::filesystem;
using json = nlohmann::json;
using http::ApiError;

namespace {

constexpr std::size_t kTag = 16;
constexpr std::size_t kPiece = 256 << 10;
// No payload of ours nests deeper than a row's member's value.
constexpr int kMaxDepth = 100;
// What the parser may hold of one thing at a time: a value (the lexer keeps
// a token whole before it hands it on), a row, and a nested value (never
// written by a backup, but read as it stands). A real backup's largest row
// is a few kilobytes.
constexpr std::uint64_t kMaxToken = 16ull << 20;
constexpr std::uint64_t kMaxRow = 16ull << 20;
constexpr std::size_t kMaxNestedValues = 100000;
constexpr std::size_t kMaxNestedBytes = 16ull << 20;
constexpr std::size_t kMaxTables = 10000;

[[noreturn]] void unreadable(const std::string& why) { throw ApiError(400, "无法读取备份：" + why); }

// ---- where the bytes are --------------------------------------------------------

class Bytes {
 public:
  virtual ~Bytes() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly n bytes from `at`, or a std::runtime_error.
  virtual void read(std::uint64_t at, char* out, std::size_t n) = 0;
};

class FileBytes : public Bytes {
 public:
  explicit FileBytes(const fs::path& path) : in_(path, std::ios::binary) {
    std::error_code ec;
    size_ = fs::file_size(path, ec);
    if (!in_ || ec) throw ApiError(404, "备份不存在");
  }
  std::uint64_t size() const override { return size_; }
  void read(std::uint64_t at, char* out, std::size_t n) override {
    if (at + n > size_) throw std::runtime_error("read past the end");
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(out, static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in_.gcount()) != n) throw std::runtime_error("文件读取失败");
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

class MemoryBytes : public Bytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  void read(std::uint64_t at, char* out, std::size_t n) override {
    if (at + n > bytes_.size()) throw std::runtime_error("read past the end");
    std::memcpy(out, bytes_.data() + at, n);
  }

 private:
  std::string_view bytes_;
};

// ---- the ZIP as libzip reads it: the plain file, or the ciphertext through
// its keystream, at whatever offset libzip asks for ----------------------------

struct ZipView {
  explicit ZipView(Bytes& b) : bytes(b) { zip_error_init(&error); }
  Bytes& bytes;
  std::uint64_t begin = 0;  // where the ZIP (or its ciphertext) begins
  std::uint64_t size = 0;
  crypto::GcmKeystream* keystream = nullptr;
  std::uint64_t pos = 0;
  zip_error_t error;
};

// The plain ZIP bytes at `at`.
void read_plain(ZipView& v, std::uint64_t at, char* out, std::size_t n) {
  v.bytes.read(v.begin + at, out, n);
  if (v.keystream) v.keystream->apply(at, out, n);
}

// A backup has one entry: a directory of many is refused before libzip
// makes room for them.
constexpr std::uint64_t kMaxEntries = 10000;

void check_entry_count(ZipView& v) {
  const auto entries = zipdir::stated_entries(
      v.size, [&](std::uint64_t at, char* out, std::size_t n) { read_plain(v, at, out, n); });
  if (entries && *entries > kMaxEntries)
    unreadable("压缩包中的文件过多（" + std::to_string(*entries) + " 个）");
}

zip_int64_t zip_view_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& v = *static_cast<ZipView*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      v.pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t n = std::min<std::uint64_t>(len, v.size - std::min(v.pos, v.size));
      if (n == 0) return 0;
      try {
        read_plain(v, v.pos, static_cast<char*>(data), static_cast<std::size_t>(n));
      } catch (const std::exception&) {
        zip_error_set(&v.error, ZIP_ER_READ, 0);
        return -1;
      }
      v.pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = v.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&v.error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(v.pos, v.size, data, len, &v.error);
      if (to < 0) return -1;
      v.pos = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(v.pos);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&v.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// ---- the JSON member, inflated in pieces within the limits --------------------

// The JSON member, inflated ahead of the parser on a thread of its own (a
// third of reading a backup is inflating it), a few pieces at a time, so
// that what is held stays the same at any size.
class MemberBuffer : public std::streambuf {
 public:
  // `stated`: the member's size as the directory states it, which its
  // content must match (libzip checks the checksum only).
  MemberBuffer(zip_file_t* file, std::uint64_t stated, std::uint64_t compressed, const PayloadLimits& limits)
      : file_(file), stated_(stated), compressed_(std::max<std::uint64_t>(compressed, 1)), limits_(limits) {
    for (std::size_t i = 0; i < kAhead; ++i) {
      pieces_[i].resize(kPiece);
      free_.push_back(i);
    }
    inflating_ = std::thread([this] { inflate(); });
  }
  ~MemberBuffer() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    inflating_.join();
  }
  MemberBuffer(const MemberBuffer&) = delete;
  MemberBuffer& operator=(const MemberBuffer&) = delete;

  // Bytes the parser has taken so far.
  std::uint64_t consumed() const { return base_ + static_cast<std::uint64_t>(gptr() - eback()); }
  // The parser has handed something on: what it takes from here is a new
  // token. One token may not run past kMaxToken.
  void mark() { mark_ = consumed(); }
  // The parser has taken a string or a number (a key included). The JSON
  // lexer keeps every character from the start of the last one it began
  // until the next, brackets, commas, blanks and literals between them, so
  // a run of those is bounded as a value is: a real backup names a column
  // every few bytes.
  void mark_text() { text_mark_ = consumed(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    base_ += static_cast<std::uint64_t>(egptr() - eback());
    if (base_ - std::min(base_, mark_) > kMaxToken)
      unreadable("备份中有过长的值（超过 " + std::to_string(kMaxToken >> 20) + " MB）");
    if (base_ - std::min(base_, text_mark_) > kMaxToken)
      unreadable("备份格式无效（连续 " + std::to_string(kMaxToken >> 20) + " MB 没有字段名或值）");
    std::unique_lock lock(mutex_);
    if (reading_) {
      free_.push_back(current_);
      reading_ = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !full_.empty() || done_; });
    if (full_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return traits_type::eof();
    }
    current_ = full_.front();
    full_.pop_front();
    reading_ = true;
    char* begin = pieces_[current_].data();
    setg(begin, begin, begin + sizes_[current_]);
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr std::size_t kAhead = 4;

  // The inflating thread: pieces in order until the member's end (where
  // libzip checks its checksum), the first failure, or the reader's stop.
  void inflate() {
    try {
      for (;;) {
        std::size_t piece;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
          if (stop_) return;
          piece = free_.front();
          free_.pop_front();
        }
        const zip_int64_t n = zip_fread(file_, pieces_[piece].data(), kPiece);
        if (n < 0) unreadable(std::string("无法解压：") + zip_file_strerror(file_));
        if (n > 0) check_limits(static_cast<std::uint64_t>(n));
        if (n == 0 && inflated_ != stated_) unreadable("压缩包已损坏（成员的大小与其内容不符）");
        std::lock_guard lock(mutex_);
        if (n == 0) {
          done_ = true;
        } else {
          sizes_[piece] = static_cast<std::size_t>(n);
          full_.push_back(piece);
        }
        changed_.notify_all();
        if (n == 0) return;
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      done_ = true;
      changed_.notify_all();
    }
  }

  void check_limits(std::uint64_t n) {
    inflated_ += n;
    if (inflated_ > limits_.max_payload)
      unreadable("备份数据过大（解压后超过 " + std::to_string(limits_.max_payload >> 20) +
                 " MB，可在设置 backup_max_payload_mb 中调整上限）");
    if (zipdir::inflates_beyond_ratio(inflated_, compressed_, limits_.max_ratio))
      unreadable("压缩比异常（解压后超过压缩数据的 " + std::to_string(limits_.max_ratio) +
                 " 倍），文件可能已损坏或被篡改");
  }

  zip_file_t* file_;
  std::uint64_t stated_;
  std::uint64_t compressed_;
  const PayloadLimits& limits_;
  std::uint64_t inflated_ = 0;                         // the inflating thread's
  std::uint64_t base_ = 0, mark_ = 0, text_mark_ = 0;  // the parser's

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::vector<char>, kAhead> pieces_;
  std::array<std::size_t, kAhead> sizes_{};
  std::deque<std::size_t> free_, full_;
  std::size_t current_ = 0;
  bool reading_ = false, done_ = false, stop_ = false;
  std::exception_ptr failure_;
  std::thread inflating_;
};

// ---- the payload's structure, event by event ----------------------------------

// Keeps one nested value (a row member's array or object, `exported_at`,
// a table's `error`) while it is parsed.
class NestedValue {
 public:
  bool active() const { return !stack_.empty() || done_; }
  void start(json container) {
    value_ = std::move(container);
    stack_ = {&value_};
    count_ = 0;
    bytes_ = 0;
    done_ = false;
  }
  void add(json v) {
    if (v.is_string()) bytes_ += v.get_ref<const std::string&>().size();
    if (++count_ > kMaxNestedValues || bytes_ > kMaxNestedBytes) unreadable("备份中的字段值过大");
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      if (top.back().is_structured()) stack_.push_back(&top.back());
    } else {
      json& slot = top[key_];
      slot = std::move(v);
      if (slot.is_structured()) stack_.push_back(&slot);
    }
  }
  void key(std::string k) {
    bytes_ += k.size();
    if (bytes_ > kMaxNestedBytes) unreadable("备份中的字段值过大");
    key_ = std::move(k);
  }
  // Closes the innermost container; true when the whole value is complete.
  bool close() {
    stack_.pop_back();
    done_ = stack_.empty();
    return done_;
  }
  json take() {
    done_ = false;
    return std::move(value_);
  }

 private:
  json value_;
  std::vector<json*> stack_;
  std::string key_;
  std::size_t count_ = 0, bytes_ = 0;
  bool done_ = false;
};

class PayloadParser : public nlohmann::json_sax<json> {
 public:
  PayloadParser(PayloadSink& sink, MemberBuffer& input) : sink_(sink), input_(input) {}

  bool null() override { return scalar(json(nullptr)); }
  bool boolean(bool v) override { return scalar(json(v)); }
  bool number_integer(number_integer_t v) override {
    input_.mark_text();
    return scalar(json(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    input_.mark_text();
    return scalar(json(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    input_.mark_text();
    return scalar(json(v));
  }
  bool string(string_t& v) override {
    input_.mark_text();
    return scalar(json(std::move(v)));
  }
  bool binary(binary_t&) override { return scalar(json(nullptr)); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    input_.mark();
    input_.mark_text();
    if (skipping()) return true;
    if (nested_.active()) {
      nested_.key(std::move(k));
      return true;
    }
    switch (depth_) {
      case 1:
        top_key_ = std::move(k);
        break;
      case 2:
        table_ = std::move(k);
        break;
      case 3:
        member_key_ = std::move(k);
        break;
      case 4:
        column_ = std::move(k);
        break;
      default:
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }
  // Whether the payload was an object with a non-empty `tables` object.
  bool has_tables() const { return top_object_ && tables_seen_ && !seen_tables_.empty(); }
  PayloadFacts facts() const {
    PayloadFacts f;
    f.exported_at = exported_at_;
    f.table_count = seen_tables_.size();
    return f;
  }

 private:
  // Where a value arrives, by the depth of the container it is in: 0 the
  // payload itself, 1 a member of the payload, 2 a member of `tables`, 3 an
  // element of a table's rows (or a member of a table's object), 4 a member
  // of a row.
  enum class Role { payload, payload_member, table, row, table_member, row_member, skipped };

  Role role() const {
    switch (depth_) {
      case 0:
        return Role::payload;
      case 1:
        return Role::payload_member;
      case 2:
        return in_tables_ ? Role::table : Role::skipped;
      case 3:
        if (in_rows_) return Role::row;
        if (in_table_object_) return Role::table_member;
        return Role::skipped;
      case 4:
        return in_row_ ? Role::row_member : Role::skipped;
      default:
        return Role::skipped;
    }
  }

  bool skipping() const { return skip_depth_ >= 0; }
  void skip_this() { skip_depth_ = depth_; }

  // The payload's tables, each once; a real backup has a few dozen.
  void note_table(const std::string& name) {
    if (!seen_tables_.insert(name).second) return;
    table_name_bytes_ += name.size();
    if (seen_tables_.size() > kMaxTables || table_name_bytes_ > kMaxNestedBytes)
      unreadable("备份中的表过多（超过 " + std::to_string(kMaxTables) + " 个）");
  }

  // A row is read whole before it is handed on: its text is bounded.
  void check_row() {
    if (in_row_ && input_.consumed() - row_start_ > kMaxRow)
      unreadable("备份中有过大的记录（一行超过 " + std::to_string(kMaxRow >> 20) + " MB）");
  }

  bool scalar(json v) {
    input_.mark();
    check_row();
    if (skipping()) return true;
    if (nested_.active()) {
      nested_.add(std::move(v));
      return true;
    }
    switch (role()) {
      case Role::payload:
        break;
      case Role::payload_member:
        if (top_key_ == "exported_at") exported_at_ = std::move(v);
        break;
      case Role::table:
        note_table(table_);
        sink_.not_rows(table_);
        break;
      case Role::row:
        sink_.not_a_row();
        break;
      case Role::table_member:
        if (member_key_ == "error") {
          error_value_ = std::move(v);
          has_error_ = true;
        }
        break;
      case Role::row_member:
        sink_.value(column_, std::move(v));
        break;
      case Role::skipped:
        break;
    }
    return true;
  }

  bool open(bool object) {
    input_.mark();
    check_row();
    if (depth_ >= kMaxDepth) unreadable("备份数据嵌套过深");
    if (skipping()) {
      ++depth_;
      return true;
    }
    if (nested_.active()) {
      nested_.add(object ? json::object() : json::array());
      ++depth_;
      return true;
    }
    switch (role()) {
      case Role::payload:
        if (object)
          top_object_ = true;
        else
          skip_this();
        break;
      case Role::payload_member:
        if (top_key_ == "tables" && object) {
          in_tables_ = true;
          tables_seen_ = true;
        } else if (top_key_ == "exported_at") {
          nested_.start(object ? json::object() : json::array());
          nested_for_ = Role::payload_member;
        } else {
          skip_this();
        }
        break;
      case Role::table:
        note_table(table_);
        if (object) {
          in_table_object_ = true;
          has_error_ = false;
          error_value_ = nullptr;
        } else {
          in_rows_ = true;
          sink_.begin_rows(table_);
        }
        break;
      case Role::row:
        if (object) {
          in_row_ = true;
          row_start_ = input_.consumed();
          sink_.begin_row();
        } else {
          sink_.not_a_row();
          skip_this();
        }
        break;
      case Role::table_member:
        if (member_key_ == "error") {
          nested_.start(object ? json::object() : json::array());
          nested_for_ = Role::table_member;
        } else {
          skip_this();
        }
        break;
      case Role::row_member:
        nested_.start(object ? json::object() : json::array());
        nested_for_ = Role::row_member;
        break;
      case Role::skipped:
        skip_this();
        break;
    }
    ++depth_;
    return true;
  }

  bool close() {
    input_.mark();
    --depth_;
    if (skipping()) {
      if (depth_ == skip_depth_) skip_depth_ = -1;
      return true;
    }
    if (nested_.active()) {
      if (nested_.close()) finish_nested();
      return true;
    }
    switch (depth_) {
      case 1:
        in_tables_ = false;
        break;
      case 2:
        if (in_rows_) {
          in_rows_ = false;
          sink_.end_rows();
        } else if (in_table_object_) {
          in_table_object_ = false;
          if (has_error_)
            sink_.unreadable(table_, error_value_);
          else
            sink_.not_rows(table_);
        }
        break;
      case 3:
        if (in_row_) {
          in_row_ = false;
          sink_.end_row();
        }
        break;
      default:
        break;
    }
    return true;
  }

  void finish_nested() {
    json v = nested_.take();
    switch (nested_for_) {
      case Role::payload_member:
        exported_at_ = std::move(v);
        break;
      case Role::table_member:
        error_value_ = std::move(v);
        has_error_ = true;
        break;
      case Role::row_member:
        sink_.value(column_, std::move(v));
        break;
      default:
        break;
    }
  }

  PayloadSink& sink_;
  MemberBuffer& input_;
  std::uint64_t row_start_ = 0;
  int depth_ = 0;
  int skip_depth_ = -1;  // the depth of the value being skipped, if any
  NestedValue nested_;
  Role nested_for_ = Role::skipped;
  bool top_object_ = false, tables_seen_ = false, in_tables_ = false;
  bool in_rows_ = false, in_table_object_ = false, in_row_ = false;
  bool has_error_ = false;
  json error_value_;
  json exported_at_;
  std::string top_key_, table_, member_key_, column_;
  std::unordered_set<std::string> seen_tables_;
  std::size_t table_name_bytes_ = 0;
  std::string error_;
};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Reads nothing: the sink of a check.
class NoSink : public PayloadSink {
 public:
  void begin_rows(const std::string&) override {}
  void begin_row() override {}
  void value(const std::string&, db::Value&&) override {}
  void end_row() override {}
  void not_a_row() override {}
  void end_rows() override {}
  void unreadable(const std::string&, const json&) override {}
  void not_rows(const std::string&) override {}
};

std::uint64_t live_database_bytes(db::Connection& c) {
  if (c.engine() == db::Engine::sqlite) {
    const auto pages = c.query_one("PRAGMA page_count");
    const auto size = c.query_one("PRAGMA page_size");
    if (!pages || !size || pages->empty() || size->empty()) return 0;
    const auto p = pages->begin()->get<std::int64_t>(), s = size->begin()->get<std::int64_t>();
    return p > 0 && s > 0 ? static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(s) : 0;
  }
  const auto row = c.query_one(
      "SELECT COALESCE(SUM(DATA_LENGTH + INDEX_LENGTH), 0) AS n FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA=DATABASE()");
  if (!row) return 0;
  const json& n = (*row)["n"];
  if (n.is_number()) return static_cast<std::uint64_t>(std::max(0.0, n.get<double>()));
  if (n.is_string()) {
    std::uint64_t v = 0;
    const std::string t = n.get<std::string>();
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  }
  return 0;
}

}  // namespace

// ---- the file ------------------------------------------------------------------

struct BackupFile::Impl {
  std::unique_ptr<Bytes> bytes;
  bool encrypted = false;
  std::string key, nonce;
  ~Impl() { crypto::wipe(key); }
};

BackupFile::BackupFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BackupFile::~BackupFile() = default;
BackupFile::BackupFile(BackupFile&&) noexcept = default;
BackupFile& BackupFile::operator=(BackupFile&&) noexcept = default;

bool BackupFile::encrypted() const { return impl_->encrypted; }

BackupFile BackupFile::open(const fs::path& path, const std::string& password) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw ApiError(404, "备份不存在");
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::make_unique<FileBytes>(path);
  return BackupFile(prepare(std::move(impl), path.filename().string(), password));
}

BackupFile BackupFile::in_memory(std::string_view bytes, const std::string& name,
                                 const std::string& password) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::make_unique<MemoryBytes>(bytes);
  return BackupFile(prepare(std::move(impl), name, password));
}

std::unique_ptr<BackupFile::Impl> BackupFile::prepare(std::unique_ptr<Impl> impl, const std::string& name,
                                                      const std::string& password) {
  Bytes& b = *impl->bytes;
  const std::uint64_t size = b.size();
  char head[crypto::kSealedHeaderSize] = {};
  const std::size_t head_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
  try {
    b.read(0, head, head_size);
  } catch (const std::exception&) {
    throw ApiError(404, "备份不存在");
  }
  const std::string_view magic(backupcrypto::kMagic);
  impl->encrypted =
      std::string_view(head, std::min<std::size_t>(head_size, 8)) == magic || ends_with_ci(name, ".cbak");
  if (!impl->encrypted) return impl;

  std::string pw = text::trim(password);
  if (text::char_count(pw) < backupcrypto::kMinPassword) throw ApiError(400, "备份密码至少 6 位");
  if (size < crypto::kSealedMinSize || std::string_view(head, 8) != magic)
    throw ApiError(400, "不是加密备份文件");
  const std::uint64_t text_size = size - crypto::kSealedMinSize;
  if (text_size > crypto::kGcmStreamMax) throw ApiError(400, "备份文件过大");
  impl->key = crypto::pbkdf2_sha256(pw, std::string_view(head + 8, 16), backupcrypto::kKdfRounds, 32);
  crypto::wipe(pw);
  impl->nonce.assign(head + 24, 12);
  std::string tag(kTag, '\0');
  std::uint64_t at = crypto::kSealedHeaderSize;
  const std::uint64_t end = crypto::kSealedHeaderSize + text_size;
  // The whole ciphertext is authenticated before any of it is read as a
  // ZIP; a file that cannot be read to its end is a damaged one.
  bool authentic = false;
  try {
    b.read(end, tag.data(), kTag);
    authentic =
        crypto::aes256gcm_authentic(impl->key, impl->nonce, magic, tag, [&](char* out, std::size_t n) {
          const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at));
          if (take == 0) return std::size_t{0};
          b.read(at, out, take);
          at += take;
          return take;
        });
  } catch (const std::exception&) {
    authentic = false;
  }
  if (!authentic) throw ApiError(400, "备份密码错误或文件已损坏");
  return impl;
}

PayloadFacts BackupFile::read(PayloadSink& sink, const PayloadLimits& limits) const {
  Bytes& b = *impl_->bytes;
  std::unique_ptr<crypto::GcmKeystream> keystream;
  ZipView view(b);
  if (impl_->encrypted) {
    keystream = std::make_unique<crypto::GcmKeystream>(impl_->key, impl_->nonce);
    view.begin = crypto::kSealedHeaderSize;
    view.size = b.size() - crypto::kSealedMinSize;
    view.keystream = keystream.get();
  } else {
    view.size = b.size();
  }
  struct ErrorFini {
    zip_error_t& e;
    ~ErrorFini() { zip_error_fini(&e); }
  } fini{view.error};

  try {
    check_entry_count(view);
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception&) {
    unreadable("文件读取失败");
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(zip_view_callback, &view, &err);
  if (!src) {
    zip_error_fini(&err);
    unreadable("无法打开压缩包");
  }
  zip_t* opened_zip = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!opened_zip) {
    const std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    zip_source_free(src);
    unreadable("不是有效的 ZIP 文件（" + why + "）");
  }
  zip_error_fini(&err);
  std::unique_ptr<zip_t, ZipCloser> z(opened_zip);

  // The largest ".json" member by the size the directory states (the first
  // on equal sizes); what it really holds is counted as it is read.
  const zip_int64_t entries = zip_get_num_entries(z.get(), 0);
  zip_int64_t best = -1;
  zip_uint64_t best_size = 0, best_compressed = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) continue;
    if (!ends_with_ci(st.name, ".json")) continue;
    if (best < 0 || st.size > best_size) {
      best = i;
      best_size = st.size;
      best_compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    }
  }
  if (best < 0) throw ApiError(400, "备份包内没有 JSON 数据");
  if (best_size > limits.max_payload)
    unreadable("备份数据过大（解压后 " + std::to_string(best_size >> 20) + " MB，超过 " +
               std::to_string(limits.max_payload >> 20) + " MB，可在设置 backup_max_payload_mb 中调整上限）");
  std::unique_ptr<zip_file_t, ZipFileCloser> member(
      zip_fopen_index(z.get(), static_cast<zip_uint64_t>(best), 0));
  if (!member) unreadable(std::string("无法解压：") + zip_strerror(z.get()));

  MemberBuffer buffer(member.get(), best_size, best_compressed, limits);
  std::istream in(&buffer);
  PayloadParser parser(sink, buffer);
  const bool parsed = json::sax_parse(in, &parser);
  if (!parsed) unreadable(parser.error().empty() ? std::string("JSON 无效") : parser.error());
  // What follows the JSON text to the member's end still counts: its
  // checksum is known only there.
  if (buffer.sgetc() != std::char_traits<char>::eof()) unreadable("JSON 之后还有多余的内容");
  if (!parser.has_tables()) throw ApiError(400, "备份格式无效：缺少 tables");
  return parser.facts();
}

PayloadFacts check_backup(const BackupFile& file, const PayloadLimits& limits) {
  NoSink sink;
  return file.read(sink, limits);
}

PayloadLimits payload_limits(db::Connection& c) {
  PayloadLimits limits;
  const std::string set = text::trim(setting(c, "backup_max_payload_mb"));
  std::uint64_t mb = 0;
  auto [p, ec] = std::from_chars(set.data(), set.data() + set.size(), mb);
  if (!set.empty() && ec == std::errc() && p == set.data() + set.size() && mb > 0 && mb < (1ull << 40)) {
    limits.max_payload = mb << 20;
  } else {
    limits.max_payload = std::max<std::uint64_t>(limits.max_payload, 4 * live_database_bytes(c));
  }
  return limits;
}

}  // namespace tamsu::security
