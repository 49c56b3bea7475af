// The three result pages of the insurance website that a check captures:
// their keys, the menu texts that open them on the site, their labels, the
// store's table for each and the columns kept, in order. The store, the
// capture scripts (the host hands them this table) and the tab all read it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tamsu::insurance {

struct PageKind {
  QString key;             // "insure", "resident_fee", "national_insure"
  QStringList menu_texts;  // what the site's menu or tab reads
  QString label;           // "参保信息" …
  QString table;           // the store's table of its rows
  QStringList columns;     // the wanted columns, named as the site heads them
  QString status_column;   // empty: every row is kept
};

// In capture order: insure, resident_fee, national_insure.
const QList<PageKind>& page_kinds();
// nullptr for an unknown key.
const PageKind* find_page_kind(const QString& key);

// A normal insurance state: with ASCII blanks removed the text is not empty,
// says "正常" and does not say "暂停" (a suspension wins over anything else).
bool is_normal_insure_status(const QString& text);
// The text without ASCII blanks (space, tab, line breaks).
QString without_ascii_blanks(const QString& text);

// The person-synthesis query page of the provincial public service site. The
// site's address is a setting: TAMSU_YIBAO_SITE (scheme and host) replaces
// the built-in one; the store's preferences may replace the whole address.
QString default_query_url();
inline constexpr const char* kQueryPath = "/hsa-gw/#/corp/query/synthesize/personSynthesizeInfo";

// Whether an address may be shown in the embedded browser or handed to the
// system browser: https, or plain http to this computer (127.0.0.0/8,
// localhost), where nothing crosses a network.
bool is_allowed_site_url(const QString& url);
// Whether the system browser may be handed the address: https only.
bool is_https_url(const QString& url);
// scheme://host[:port] of an address, lower case; empty when it has none.
QString origin_of(const QString& url);

}  // namespace tamsu::insurance
