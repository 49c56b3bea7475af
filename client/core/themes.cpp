/*
 * Holds the theme tables, assembles a theme from them, remembers the chosen id in the client
 * settings and copies a theme's colours into a palette. A theme's position in kThemes is also its
 * column in kColours, and that index ties the two tables together. At start-up the stored id is
 * read, turned into an index, built into a Theme and written over the palette. Reading the id can
 * itself write the settings, when the theme-set marker is not there.
 */
#include "client/core/themes.h"

#include <QJsonObject>
#include <array>

#include "client/core/client_settings.h"
#include "client/core/json_values.h"

namespace tamsu::client {

namespace {

// Sizes each colour row and bounds the loops over kThemes. A new theme needs this count raised, a
// row in kThemes and a value at the same position in every colour row. A forgotten value still
// compiles, because std::array fills the rest with null pointers.
constexpr int kThemeCount = 9;

struct ThemeRow {
  const char* id;
  const char* name;
  const char* desc;
  std::array<const char*, 4> swatch;
};

// One palette key with its colour in each theme: for "accent", value[1] is "#1B6BDB", the colour
// of "haiyan", which stands at index 1 in kThemes.
struct ColourRow {
  const char* key;
  std::array<const char*, kThemeCount> value;
};

const ThemeRow kThemes[] = {
    {"yinxin", "政务朱红", "正红金饰 · 公文庄重（默认）", {"#7A1212", "#C8102E", "#FFF1F0", "#FFFFFF"}},
    {"haiyan", "政务海蓝", "深蓝白底 · 门户清朗", {"#0B2C5A", "#1B6BDB", "#E8F1FC", "#FFFFFF"}},
    {"qingshi", "青石政务", "青绿稳重 · 村务清新", {"#0A3D36", "#0D8F82", "#E6F4F1", "#FFFFFF"}},
    {"daoxiang", "金穗公文", "暖金正色 · 秋收稳重", {"#4A3808", "#C8922A", "#FBF5E8", "#FFFFFF"}},
    {"qingci", "青瓷公文", "青瓷蓝灰 · 清爽端正", {"#1A3C48", "#2A8A9A", "#E8F4F4", "#FFFFFF"}},
    {"zhuying", "松柏政务", "深绿端庄 · 松竹书卷", {"#14301C", "#1E7A45", "#E8F2EC", "#FFFFFF"}},
    {"chayan", "茶褐公文", "茶褐沉稳 · 山野政务", {"#2A2418", "#6B5A3A", "#F2EDE4", "#FFFFFF"}},
    {"yuebai", "素灰公文", "冷灰克制 · 极简公文", {"#1E293B", "#334155", "#EEF2F6", "#FFFFFF"}},
    {"shihong", "柿红公文", "暖橙正色 · 乡土政务", {"#5C2810", "#C65A2E", "#FFF4EC", "#FFFFFF"}},
};

// One row per palette key, one column per theme in the order above.
const ColourRow kColours[] = {
    {"bg",
     {"#F5F0EB", "#E8EEF5", "#E6F0ED", "#F5EFE0", "#E8F0F0", "#E8EFEA", "#F0EBE3", "#EEF2F6", "#F5EBE4"}},
    {"panel",
     {"#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF"}},
    {"ink",
     {"#1A1212", "#0A1E36", "#0A2420", "#2A2008", "#0E2A2E", "#0C1610", "#1A1810", "#0F172A", "#1F120C"}},
    {"ink2",
     {"#5C1A1A", "#1A3A6A", "#1A4A42", "#6A4E14", "#1E4A50", "#1E4A2C", "#4A4030", "#334155", "#6A3A20"}},
    {"muted",
     {"#8A5A55", "#5A7A9A", "#5A7A74", "#8A7040", "#5A7A7E", "#5A7A60", "#7A6A55", "#64748B", "#9A7058"}},
    {"line",
     {"#E8C8C4", "#B8D0E8", "#B8D8D0", "#E0D0A0", "#B0D0D4", "#B0D0B8", "#D0C4B0", "#CBD5E1", "#E0C8B0"}},
    {"accent",
     {"#C8102E", "#1B6BDB", "#0D8F82", "#C8922A", "#2A8A9A", "#1E7A45", "#6B5A3A", "#334155", "#C65A2E"}},
    {"accent_hover",
     {"#A50E26", "#1557B8", "#0A7368", "#A87820", "#217080", "#186338", "#55482E", "#1E293B", "#A84820"}},
    {"accent_soft",
     {"#FFE0E0", "#D6E8FF", "#D4F0EA", "#F5E6C0", "#D4ECF0", "#D4EAD8", "#E8DED0", "#E2E8F0", "#F5DCC8"}},
    {"accent_glow",
     {"#E8B84A", "#C9A227", "#C9A227", "#E8C56A", "#C9A227", "#C9A227", "#C9A227", "#C9A227", "#E8B84A"}},
    {"sidebar",
     {"#7A1212", "#0B2C5A", "#0A3D36", "#4A3808", "#1A3C48", "#14301C", "#2A2418", "#1E293B", "#5C2810"}},
    {"sidebar2",
     {"#9B1B1B", "#143A6E", "#0F5248", "#6A5018", "#254E5C", "#1E4530", "#3E3628", "#334155", "#7A3820"}},
    {"side_text",
     {"#FFF5F0", "#F0F6FF", "#E8FFF8", "#FFF8E8", "#E8F8F8", "#E8F8EC", "#F5F0E8", "#F1F5F9", "#FFF4EC"}},
    {"side_muted",
     {"#F0C8A8", "#A8C8E8", "#A0D4C8", "#E0C888", "#A0C8D0", "#A0C8A8", "#C8B898", "#94A3B8", "#E0B898"}},
    {"danger",
     {"#8B0000", "#C8102E", "#C8102E", "#C8102E", "#C8102E", "#C8102E", "#C8102E", "#C8102E", "#C8102E"}},
    {"stat",
     {"#FFF5F2", "#F0F6FC", "#F0F8F6", "#FAF6EC", "#F0F6F6", "#F0F6F2", "#F6F2EC", "#F8FAFC", "#FFF6F0"}},
    {"hero_band",
     {"#C8102E", "#1B6BDB", "#0D8F82", "#C8922A", "#2A8A9A", "#1E7A45", "#6B5A3A", "#334155", "#C65A2E"}},
    {"topbar",
     {"#FFF8F6", "#F5F8FC", "#F4FAF8", "#FAF6EC", "#F4F8F8", "#F4F8F5", "#F6F2EC", "#F8FAFC", "#FFF8F4"}},
    {"card_member",
     {"#FFE8E4", "#DCE8F8", "#D8EEE8", "#F0E6C8", "#D8E8E8", "#D8E8DC", "#E8E0D4", "#E2E8F0", "#F0DCC8"}},
    {"card_head",
     {"#FFF0D0", "#FFF0D0", "#FFF0D0", "#FFF0D0", "#FFF0D0", "#FFF0D0", "#FFF0D0", "#FFF0D0", "#FFF0D0"}},
    {"card_head_line",
     {"#C9A227", "#C9A227", "#C9A227", "#A87820", "#C9A227", "#C9A227", "#C9A227", "#C9A227", "#C9A227"}},
    {"card_deceased",
     {"#EEEAE8", "#E8EAED", "#E8ECEB", "#EEEBE6", "#E8ECEB", "#EBEEED", "#E9ECE9", "#E8EAEC", "#EEEAE6"}},
    {"login_stripe",
     {"#5C0E0E", "#082040", "#062824", "#3A2C08", "#122830", "#0E2014", "#1E1A12", "#0F172A", "#3A1A0C"}},
};

// Marks a settings file whose theme was chosen from the current set.
constexpr const char* kThemeSetMarker = "theme_gov_v12";

// The match is exact, including case. An unknown id gives -1, which must be ruled out before the
// result is used as an index.
int theme_index(const QString& id) {
  for (int i = 0; i < kThemeCount; ++i)
    if (id == QLatin1String(kThemes[i].id)) return i;
  return -1;
}

// The index is not checked here, so callers must pass 0 to kThemeCount - 1.
Theme theme_at(int i) {
  const ThemeRow& row = kThemes[i];
  Theme t;
  t.id = QString::fromUtf8(row.id);
  t.name = QString::fromUtf8(row.name);
  t.desc = QString::fromUtf8(row.desc);
  for (const char* c : row.swatch) t.swatch << QString::fromLatin1(c);
  for (const ColourRow& c : kColours)
    t.colors.insert(QString::fromLatin1(c.key), QString::fromLatin1(c.value[i]));
  return t;
}

}  // namespace

QList<ThemeSummary> list_themes() {
  QList<ThemeSummary> out;
  // The cast keeps only the summary part; the colours built along with it are dropped.
  for (int i = 0; i < kThemeCount; ++i) out << static_cast<ThemeSummary>(theme_at(i));
  return out;
}

QString get_theme_id() {
  const QJsonObject settings = load_settings();
  // Without the marker a stored theme_id is ignored, even one the table knows. Storing the default
  // also writes the marker, so once that is saved later calls go on to read the id.
  if (!truthy(settings.value(kThemeSetMarker))) return set_theme_id(kDefaultThemeId);
  const QString id = settings.value("theme_id").toString();
  return theme_index(id) >= 0 ? id : QString(kDefaultThemeId);
}

QString set_theme_id(const QString& theme_id) {
  const QString id = theme_index(theme_id) >= 0 ? theme_id : QString(kDefaultThemeId);
  // Both values go in one save: an id stored without the marker would be reset to the default at
  // the next read.
  save_settings({{"theme_id", id}, {kThemeSetMarker, 1}});
  return id;
}

Theme get_theme(const QString& theme_id) {
  const int i = theme_index(theme_id.isEmpty() ? get_theme_id() : theme_id);
  // This relies on kDefaultThemeId being a row of kThemes; if it were renamed in only one place,
  // the index here would be -1.
  return theme_at(i >= 0 ? i : theme_index(kDefaultThemeId));
}

QString apply_theme_to(Palette& colours, const QString& theme_id) {
  const Theme t = get_theme(theme_id);
  // Keys the theme has are overwritten, and others already in the palette stay.
  for (auto it = t.colors.begin(); it != t.colors.end(); ++it) colours.insert(it.key(), it.value());
  // The login page paints its stripe from this key even where a palette
  // predates it.
  if (!colours.contains("login_stripe"))
    colours.insert("login_stripe", t.colors.value("sidebar2", "#7A1212"));
  return t.id;
}

QString apply_stored_theme(Palette& colours) {
  try {
    // The id is fetched before any colour is written, so an exception from the settings leaves the
    // palette untouched for the fallback below.
    apply_theme_to(colours, get_theme_id());
    return {};
  } catch (const std::exception& e) {
    // A non-empty id keeps get_theme from asking for the active one, so this path does not go back
    // to the settings that just failed.
    apply_theme_to(colours, kDefaultThemeId);
    return QString::fromUtf8(e.what());
  }
}

}  // namespace tamsu::client
