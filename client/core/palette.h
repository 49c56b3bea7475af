// The colour table every screen paints from, and the two font families.
// The table starts with the built-in colours and is overwritten once at
// start-up by the chosen theme, before any window is built.
#pragma once

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>

namespace tamsu::client {

using Palette = QMap<QString, QString>;

// The built-in colours (keys: bg, panel, ink, ink2, muted, line, accent, ...).
Palette default_palette();
// The live table.
Palette& palette();
// One colour of the live table as "#RRGGBB" ("#000000" for an unknown key).
QString C(const QString& key);
QColor color(const QString& key);

inline constexpr const char* kFontUi = "Microsoft YaHei UI";
inline constexpr const char* kFontDisplay = "等线";

// The families actually used: the named ones where installed, otherwise the
// CJK family this computer has.
QString ui_font_family();
QString display_font_family();
QFont font_ui(int point_size = 13, bool bold = false);
QFont font_display(int point_size = 28, bool bold = true);

// Style-sheet fragments shared by the screens.
QString primary_button_style();      // accent fill, white bold text
QString dark_button_style();         // ink fill
QString light_button_style();        // white fill, line border
QString destructive_button_style();  // #8B3A3A
QString entry_style();               // white entry, rounded
// The list-table look: panel rows, 36-px rows, topbar headings, accent selection.
QString table_style();

}  // namespace tamsu::client
