// The nine colour themes the user can choose from. The choice is stored in the
// client settings and takes effect at the next start, when the live colour
// table is overwritten with the theme before any window is built.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "client/core/palette.h"

namespace tamsu::client {

inline constexpr const char* kDefaultThemeId = "yinxin";

struct ThemeSummary {
  QString id;
  QString name;
  QString desc;
  QStringList swatch;  // four colours for the preview strip
};

struct Theme : ThemeSummary {
  Palette colors;  // a value for every palette key
};

// Every theme in the order of the choice list.
QList<ThemeSummary> list_themes();

// The active theme id. A settings file without the current theme-set marker
// (a fresh user, or a choice made under the earlier theme set) is reset once
// to the default; an id the table does not know reads as the default without
// touching the file.
QString get_theme_id();
// Stores the id (the default for an id the table does not know) together with
// the theme-set marker; returns the id stored.
QString set_theme_id(const QString& theme_id);
// The theme of `theme_id`; the active one when empty, the default when unknown.
Theme get_theme(const QString& theme_id = {});
// Writes every colour of the theme into `colours`; returns the theme's id.
QString apply_theme_to(Palette& colours, const QString& theme_id = {});
// At start-up: the stored theme, or the default one when the settings folder
// cannot be read or written. Returns what went wrong ("" when nothing did).
QString apply_stored_theme(Palette& colours);

}  // namespace tamsu::client
