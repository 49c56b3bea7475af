// What the client does with attachment files it fetches: which kinds it hands
// to the desktop to open, and the names it gives them. Names come from
// whoever uploaded the file, anywhere on the LAN, so none of them decides
// what runs, where a file lands or what program opens it.
#pragma once

#include <QString>

namespace tamsu::client {

// The extension of `file_name` (after its last dot) reduced to ASCII letters
// and digits, at most 8 of them, in lower case; "" when none is left.
QString attachment_extension(const QString& file_name);

// Whether files of that extension (as reduced above) are documents or images
// the desktop may open: the one list both the preview and the downloaded
// file go by. Programs, scripts, links, web pages and anything unknown are
// kept closed.
bool opens_as_document(const QString& extension);

// "tamsu_preview_<id>.<ext>" (".jpg" without an extension) and
// "tamsu_file_<id>.<ext>" (".bin").
QString preview_file_name(qint64 attachment_id, const QString& file_name);
QString fetched_file_name(qint64 attachment_id, const QString& file_name);

// The name a save dialog starts with: the base name of `file_name` without
// folders, drive letters or control characters; "attachment_<id>" when
// nothing usable is left.
QString attachment_save_name(qint64 attachment_id, const QString& file_name);

}  // namespace tamsu::client
