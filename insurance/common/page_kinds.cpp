/*
 * Holds the fixed table of captured pages together with the text and address rules used around it.
 * The table is built once, on first use, and find_page_kind returns pointers into it, so they stay
 * valid while the program runs. The address helpers parse with QUrl and lower the case of scheme
 * and host, which lets callers compare two origins as plain strings.
 */
#include "insurance/common/page_kinds.h"

#include <QHostAddress>
#include <QUrl>

namespace tamsu::insurance {

namespace {

constexpr const char* kDefaultSite = "https://ybj.hunan.gov.cn";

}  // namespace

const QList<PageKind>& page_kinds() {
  static const QList<PageKind> kinds = {
      {"insure",
       {"参保信息", "人员参保信息"},
       "参保信息",
       "yibao_insure_row",
       {"险种名称", "人员类型", "人员参保状态", "参保地", "参保开始时间", "暂停参保时间", "参保单位编号",
        "参保单位"},
       "人员参保状态"},
      {"resident_fee",
       {"居民缴费信息", "居民缴费"},
       "居民缴费信息",
       "yibao_resident_fee_row",
       {"医保区划", "乡镇医保区划", "基层医保区划", "人员类别", "特殊身份", "缴费状态", "费款所属期",
        "对应费款所属期起始", "对应费款所属期结束", "个人实缴金额", "财政补助金额", "其他金额", "缴费时间"},
       ""},
      {"national_insure",
       {"全国参保信息", "全国参保"},
       "全国参保信息",
       "yibao_national_insure_row",
       {"单位编号", "单位名称", "险种类型", "统筹区", "首次参保年月", "本次参保日期", "暂停参保日期",
        "人员类型", "参保状态"},
       "参保状态"},
  };
  return kinds;
}

const PageKind* find_page_kind(const QString& key) {
  for (const PageKind& k : page_kinds())
    if (k.key == key) return &k;
  return nullptr;
}

QString without_ascii_blanks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  return out;
}

bool is_normal_insure_status(const QString& text) {
  // Blanks go first, so "正 常参保" counts as normal, while "暂停（原正常）" does not.
  const QString s = without_ascii_blanks(text);
  return !s.isEmpty() && !s.contains("暂停") && s.contains("正常");
}

QString default_query_url() {
  // Trailing slashes are cut because kQueryPath starts with one. A setting that is unset, blank or
  // only slashes falls back to the built-in site.
  QString site = qEnvironmentVariable("TAMSU_YIBAO_SITE").trimmed();
  while (site.endsWith('/')) site.chop(1);
  if (site.isEmpty()) site = kDefaultSite;
  return site + kQueryPath;
}

bool is_allowed_site_url(const QString& url) {
  const QUrl u(url.trimmed(), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const QString host = u.host().toLower();
  if (host == "localhost") return true;
  // setAddress only parses numbers and looks no name up, so a host name other than localhost fails
  // here.
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

bool is_https_url(const QString& url) {
  const QUrl u(url.trimmed(), QUrl::StrictMode);
  return u.isValid() && u.scheme().toLower() == "https" && !u.host().isEmpty();
}

QString origin_of(const QString& url) {
  const QUrl u(url.trimmed());
  if (!u.isValid() || u.scheme().isEmpty() || u.host().isEmpty()) return {};
  QString origin = u.scheme().toLower() + "://" + u.host().toLower();
  // port() is -1 when the address names none. Under https, no port and 443 give the same origin,
  // while 8443 stays in it.
  const int port = u.port();
  const bool default_port = (u.scheme() == "https" && port == 443) || (u.scheme() == "http" && port == 80);
  if (port >= 0 && !default_port) origin += ":" + QString::number(port);
  return origin;
}

}  // namespace tamsu::insurance
