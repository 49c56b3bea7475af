/*
 * Builds the extract a field device takes away and later tells whether one handed back is genuine.
 * Both handlers meet in snapshot_digest_text and in a key kept in the app settings: taking a
 * snapshot makes the key on first need and signs the finished JSON, while verifying only reads the
 * key and computes the digest again over the body. When a snapshot is taken, a write settles key
 * and time, a read collects the rows, and the digest comes last because it covers all other
 * fields.
 */
#include "api/security/offline_snapshot.h"

#include <ctime>
#include <iomanip>
#include <sstream>

#include "api/security/settings.h"
#include "api/shared/masking.h"
#include "api/util/clock.h"
#include "api/util/crypto.h"
#include "api/util/text.h"

namespace tamsu::security {

namespace {

// The installation's key of the snapshot digests; never answered.
constexpr const char* kKeySetting = "offline_snapshot_key";
// When the last snapshot was taken, for the security page.
constexpr const char* kTakenSetting = "offline_snapshot_at";
// A snapshot handed back is a few megabytes.
constexpr std::size_t kVerifyBodyLimit = 32u << 20;

constexpr int kResidents = 3000, kHouseholds = 2000, kHouses = 5000, kSpecials = 800;

// How a field device is to use the extract.
json policy() {
  return json{{"sensitive", "single_query_only"},
              {"export", false},
              {"browse_all", false},
              {"special_lists", true},
              {"house_map", true}};
}

// `key` is the table name as well as the name of the list in `specials` and `counts`. Both members
// are pasted into the SQL text, so they must stay fixed literals, and each select needs id_card
// and phone because rows_of masks them for all these lists.
struct SpecialList {
  const char* key;
  const char* select;  // the columns, fixed
};
const SpecialList kSpecialLists[] = {
    {"veterans", "id, resident_id, name, id_card, phone, gender, military_type, rank_title, address"},
    {"party_members",
     "id, resident_id, name, id_card, phone, gender, party_branch, party_status, duty, address"},
    {"dibao_households",
     "id, household_id, head_name, id_card, phone, member_count, category, monthly_amount, address"},
    {"tekun_households",
     "id, household_id, head_name, id_card, phone, support_type, monthly_amount, address"},
    {"disabled_persons",
     "id, resident_id, name, id_card, phone, gender, disability_type, disability_level, address"},
};

// Values as the backup writes them: every number a floating-point number
// (dates and times are text already).
json as_float_numbers(const json& v) {
  // An integer 12 becomes 12.0; booleans, strings and null fall through unchanged. A second pass
  // alters nothing, so the rows can be converted here and again for the digest.
  if (v.is_number()) return v.get<double>();
  if (v.is_object()) {
    json out = json::object();
    for (const auto& [k, x] : v.items()) out[k] = as_float_numbers(x);
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& x : v) out.push_back(as_float_numbers(x));
    return out;
  }
  return v;
}

std::string text_or_empty(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// With `masked_numbers` set, id_card and phone are overwritten by their masked form, a null
// counting as empty text. The household and house queries pass false since they select neither
// column.
json rows_of(db::Connection& c, const std::string& sql, bool masked_numbers, bool plain) {
  json out = json::array();
  for (auto& row : c.query(sql)) {
    if (masked_numbers) {
      row["id_card"] = auth::mask_id_card(text_or_empty(row["id_card"]), plain);
      row["phone"] = auth::mask_phone(text_or_empty(row["phone"]), plain);
    }
    out.push_back(as_float_numbers(row));
  }
  return out;
}

std::string digest_key(db::Connection& c) {
  std::string key = setting(c, kKeySetting);
  // A blank setting counts as no key. A stored key is reused, since a new one would make earlier
  // snapshots fail verification.
  if (text::trim(key).empty()) {
    const std::string raw = crypto::random_bytes(32);
    key = crypto::sha256_hex(raw);  // 64 hexadecimal digits of fresh randomness
    put_setting(c, kKeySetting, key);
  }
  return key;
}

std::optional<std::time_t> local_time_of(const std::string& text) {
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  // Nothing may follow the seconds: a time ending in "Z" gives nullopt.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // A negative value lets mktime find out whether daylight saving applied.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

Response offline_snapshot(Ctx& ctx) {
  const bool plain = ctx.user().can_see_plain(true);
  const std::string now = clock::now_text();
  // The key is made once and the time of this snapshot kept, before the
  // read, so the snapshot is signed by the key in force.
  const std::string key = ctx.write([&](Tx& tx) {
    const std::string k = digest_key(tx);
    put_setting(tx, kTakenSetting, now);
    return k;
  });
  json snap = ctx.read([&](db::Connection& c) {
    json s = json::object();
    s["residents"] = rows_of(
        c,
        "SELECT r.id, r.name, r.id_card, r.phone, r.gender, r.relation, r.household_id, h.household_no, "
        "h.head_name, ho.building, ho.unit, ho.room_no, ho.address AS house_address FROM residents r "
        "LEFT JOIN households h ON h.id=r.household_id LEFT JOIN houses ho ON ho.id=h.house_id "
        "WHERE r.deleted_at IS NULL AND (r.life_status IS NULL OR r.life_status='' OR r.life_status='在世') "
        "ORDER BY r.id DESC LIMIT " +
            std::to_string(kResidents),
        true, plain);
    s["households"] = rows_of(c,
                              "SELECT h.id, h.household_no, h.head_name, h.house_id, ho.building, ho.unit, "
                              "ho.room_no, ho.address AS house_address FROM households h "
                              "LEFT JOIN houses ho ON ho.id=h.house_id WHERE h.deleted_at IS NULL "
                              "ORDER BY h.id DESC LIMIT " +
                                  std::to_string(kHouseholds),
                              false, plain);
    s["houses"] = rows_of(c,
                          "SELECT id, building, unit, room_no, address, remark, lat, lng FROM houses "
                          "ORDER BY building, unit, room_no, id LIMIT " +
                              std::to_string(kHouses),
                          false, plain);
    json specials = json::object();
    for (const auto& l : kSpecialLists)
      specials[l.key] = rows_of(c,
                                std::string("SELECT ") + l.select + " FROM " + l.key +
                                    " ORDER BY id DESC LIMIT " + std::to_string(kSpecials),
                                true, plain);
    s["specials"] = std::move(specials);
    s["org"] = org_payload(c);
    return s;
  });
  // Counted from the rows collected, so after the LIMIT: 900 veterans in the table give 800 here.
  json counts = {{"residents", snap["residents"].size()},
                 {"households", snap["households"].size()},
                 {"houses", snap["houses"].size()}};
  for (const auto& l : kSpecialLists) counts[l.key] = snap["specials"][l.key].size();
  snap["policy"] = policy();
  snap["synced_at"] = now;
  snap["generated_at"] = now;
  snap["counts"] = std::move(counts);
  // A field added or altered after this point would make verify_snapshot report the snapshot as
  // changed.
  snap["digest"] = crypto::hmac_sha256_hex(key, snapshot_digest_text(snap));
  return snap;
}

// A failed check is an ordinary answer: `ok` stays true, `genuine` stays false and `reason` says
// why. The time, counts and age are filled in after the digest has matched, so unproven values are
// not passed on.
Response verify_snapshot(Ctx& ctx) {
  const json& body = ctx.req.json_object();
  const std::string key = ctx.read([](db::Connection& c) { return text::trim(setting(c, kKeySetting)); });
  const std::string generated = body.contains("generated_at") && body["generated_at"].is_string()
                                    ? body["generated_at"].get<std::string>()
                                    : "";
  json out = {{"ok", true}, {"genuine", false}, {"generated_at", nullptr}, {"age_seconds", nullptr}};
  if (!body.contains("digest") || !body["digest"].is_string()) {
    out["reason"] = "快照缺少摘要，无法确认来源";
    return out;
  }
  // With no key stored, no snapshot can have been signed, and an HMAC under an empty key could be
  // computed by anyone.
  const bool genuine =
      !key.empty() && crypto::same_bytes(crypto::hmac_sha256_hex(key, snapshot_digest_text(body)),
                                                     body["digest"].get<std::string>());
  if (!genuine) {
    out["reason"] = "摘要不符：快照不是本系统生成的，或生成后被改动过";
    return out;
  }
  out["genuine"] = true;
  out["generated_at"] = generated;
  if (body.contains("counts")) out["counts"] = body["counts"];
  if (const auto then = local_time_of(generated)) {
    // A clock set back since the snapshot would give a negative age, answered as 0. An unreadable
    // time leaves age_seconds null.
    const double age = std::difftime(std::time(nullptr), *then);
    out["age_seconds"] = static_cast<std::int64_t>(age > 0 ? age : 0);
  }
  return out;
}

}  // namespace

std::string snapshot_digest_text(const json& snapshot) {
  // The copy keeps the caller's digest in place. Unknown fields are covered too, so an added key
  // changes the text: {"b":1,"a":2,"digest":"x"} gives {"a":2.0,"b":1.0}. Invalid UTF-8 is
  // replaced, where dump would otherwise throw.
  json covered = snapshot;
  if (covered.is_object()) covered.erase("digest");
  return as_float_numbers(covered).dump(-1, ' ', false, json::error_handler_t::replace);
}

void offline_snapshot_routes(Routes& r) {
  r.get("/api/sync/offline", Gate::User, offline_snapshot);
  r.post("/api/sync/offline/verify", Gate::User, kVerifyBodyLimit, verify_snapshot);
}

}  // namespace tamsu::security
