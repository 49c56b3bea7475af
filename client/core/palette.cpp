/*
 * Keeps one process-wide map from colour key to colour text, and builds the fonts and style-sheet
 * strings the screens use. The style functions read the map at each call, so a string built before
 * the map changes keeps the old colours until it is built again. Font families work the other way:
 * each is matched against the installed families once, on first use, and then kept for the rest of
 * the run.
 */
#include "client/core/palette.h"

#include <QFontDatabase>

#include "platform/platform.h"

namespace tamsu::client {

Palette default_palette() {
  return {
      {"bg", "#E2ECE9"},
      {"panel", "#FAFCFB"},
      {"ink", "#0C2924"},
      {"ink2", "#2A4F48"},
      {"muted", "#5F7A73"},
      {"line", "#C8D9D4"},
      {"accent", "#0D8F82"},
      {"accent_hover", "#0A7369"},
      {"accent_soft", "#D2F0EB"},
      {"accent_glow", "#5EEAD4"},
      {"sidebar", "#0A2420"},
      {"sidebar2", "#123D36"},
      {"side_text", "#D7F0E9"},
      {"side_muted", "#7FB5A8"},
      {"danger", "#B42318"},
      {"stat", "#F0F8F6"},
      {"hero_band", "#0D8F82"},
      {"topbar", "#EEF7F4"},
      {"card_member", "#E6F4F0"},
      {"card_head", "#F3E8C4"},
      {"card_head_line", "#B8942A"},
      {"card_deceased", "#EBEEED"},
      {"login_stripe", "#0E332C"},
  };
}

// The map is filled with the built-in colours on the first call. Callers get a reference to it, so
// a write through it shows in each later C() or color() call.
Palette& palette() {
  static Palette live = default_palette();
  return live;
}

// value() leaves the map as it is for an unknown key, where operator[] would insert an empty
// entry.
QString C(const QString& key) { return palette().value(key, "#000000"); }
QColor color(const QString& key) { return QColor(C(key)); }

namespace {

QString installed_or_fallback(const QString& wanted) {
  const auto families = QFontDatabase::families();
  if (families.contains(wanted)) return wanted;
  for (const auto& f : tamsu::platform::cjk_font_families()) {
    const QString name = QString::fromStdString(f);
    if (families.contains(name)) return name;
  }
  // With neither the wanted family nor a listed one installed, the wanted name goes back unchanged
  // and Qt's font matching picks a substitute.
  return wanted;
}

}  // namespace

QString ui_font_family() {
  static const QString family = installed_or_fallback(kFontUi);
  return family;
}

QString display_font_family() {
  static const QString family = [] {
    const QString d = installed_or_fallback(kFontDisplay);
    // The helper can return a name that is not installed, so it is checked again here; in that
    // case the display font follows the UI family.
    return QFontDatabase::families().contains(d) ? d : ui_font_family();
  }();
  return family;
}

QFont font_ui(int point_size, bool bold) {
  QFont f(ui_font_family(), point_size);
  f.setBold(bold);
  return f;
}

QFont font_display(int point_size, bool bold) {
  QFont f(display_font_family(), point_size);
  f.setBold(bold);
  return f;
}

QString primary_button_style() {
  return QStringLiteral(
             "QPushButton{background:%1;color:#FFFFFF;font-weight:bold;border:none;border-radius:8px;padding:"
             "6px 14px;}"
             "QPushButton:hover{background:%2;}QPushButton:disabled{background:%3;color:#FFFFFF;}")
      .arg(C("accent"), C("accent_hover"), C("muted"));
}

QString dark_button_style() {
  return QStringLiteral(
             "QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:8px;padding:6px 14px;}"
             "QPushButton:hover{background:#122824;}")
      .arg(C("ink"));
}

QString light_button_style() {
  return QStringLiteral(
             "QPushButton{background:#FFFFFF;color:%1;border:1px solid %2;border-radius:8px;padding:6px "
             "12px;}"
             "QPushButton:hover{background:#C9E2DB;}")
      .arg(C("ink2"), C("line"));
}

QString destructive_button_style() {
  return QStringLiteral(
      "QPushButton{background:#8B3A3A;color:#FFFFFF;border:none;border-radius:8px;padding:6px 14px;}"
      "QPushButton:hover{background:#6F2E2E;}");
}

QString entry_style() {
  return QStringLiteral(
             "QLineEdit,QComboBox{background:#FFFFFF;color:%1;border:1px solid "
             "%2;border-radius:8px;padding:4px 8px;"
             "min-height:24px;}QLineEdit:disabled{background:%3;}")
      .arg(C("ink"), C("line"), C("bg"));
}

// The strings passed to arg() fill %1 to %7 by position, so a colour added in the middle shifts
// the number of those after it.
QString table_style() {
  return QStringLiteral(
             "QTableView{background:%1;color:%2;border:none;gridline-color:%3;selection-background-color:%4;"
             "selection-color:#FFFFFF;}"
             "QHeaderView::section{background:%5;color:%6;border:none;font-weight:bold;padding:12px 10px;}"
             "QHeaderView::section:hover{background:%7;}")
      .arg(C("panel"), C("ink"), C("line"), C("accent"), C("topbar"), C("ink2"), C("accent_soft"));
}

}  // namespace tamsu::client
