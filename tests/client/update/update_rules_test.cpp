// The update check's rules as tables: versions, the download choice, the
// installer's name, the texts and which addresses may be fetched or opened.
#include "client/update/update_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace tamsu::testing {
namespace {

using namespace tamsu::client;

// The rules are called directly on plain strings, JSON and URLs, so no window or service takes
// part. Parsing comes before comparing because is_newer and same_version must agree with the lists
// that parse_version gives.
TEST(UpdateRules, VersionTextsAndTheirOrder) {
  struct Parse {
    QString text;
    QList<qint64> want;
  };
  const Parse parses[] = {
      {"v1.2", {1, 2, 0}},       {"1.2.3.4.5", {1, 2, 3, 4}}, {"3b.rc.7", {3, 0, 7}},
      {"", {0, 0, 0}},           {"VV2", {2, 0, 0}},          {" v1.4.10 ", {1, 4, 10}},
      {"1.2.3.0", {1, 2, 3, 0}}, {"10.0.1-beta", {10, 0, 1}}, {"1..2", {1, 0, 2}},
  };
  for (const Parse& p : parses) EXPECT_EQ(parse_version(p.text), p.want) << p.text.toStdString();

  struct Compare {
    QString remote, local;
    bool newer, same;
  };
  const Compare compares[] = {
      {"v1.4.10", "1.4.2", true, false},     {"1.4", "1.4.0", false, true},
      {"1.2.3.0", "1.2.3", false, true},     {"1.2.3.1", "1.2.3", true, false},
      {"1.10", "1.9.9", true, false},        {"2", "10", false, false},
      {"v0.1.0", "0.1.0", false, true},      {"rc", "0.0.1", false, false},
      {"1.2.3.4.9", "1.2.3.4", false, true},
  };
  for (const Compare& c : compares) {
    SCOPED_TRACE((c.remote + " vs " + c.local).toStdString());
    EXPECT_EQ(is_newer(c.remote, c.local), c.newer);
    EXPECT_EQ(same_version(c.remote, c.local), c.same);
  }
}

// The defaults give a usable address and a name that says nothing of Windows 7, so a row that
// passes just an id tests the choice by id alone.
QJsonObject entry(const QString& id, const QString& name = "包",
                  const QString& url = "https://d.example/x.exe") {
  return {{"id", id}, {"name", name}, {"url", url}};
}

TEST(UpdateRules, TheDownloadChosenForThisComputer) {
  struct Case {
    const char* what;
    QJsonValue items;
    bool win7;
    QString want;  // the chosen entry's id; "" for none
  };
  // The wanted entries stand behind others on purpose: taking the first entry with an address
  // would give "network-zip" in both rows that use this list.
  const QJsonArray full = {entry("network-zip"), entry("green"), entry("setup"), entry("win7_green"),
                           entry("win7_setup")};
  // A blank address, even a single space, rules an entry out, so "green" wins over the "setup"
  // before it. On Windows 7 a plain setup will do, but a network package alone gives none; an
  // unknown entry is taken when its id or its name holds "win7" in any case. Elsewhere the last
  // resort is the first entry with an address: the string "junk" and "a" are skipped and "b" is
  // chosen.
  const Case cases[] = {
      {"setup first", full, false, "setup"},
      {"Windows 7 packages first", full, true, "win7_setup"},
      {"an entry without address is passed over",
       QJsonArray{entry("setup", "包", " "), entry("green"), entry("standalone-zip")}, false, "green"},
      {"Windows 7 with setup only takes setup", QJsonArray{entry("setup")}, true, "setup"},
      {"Windows 7 and a network package named 安装包: none", QJsonArray{entry("network-zip", "安装包")}, true,
       ""},
      {"Windows 7 takes an unknown entry named for it",
       QJsonArray{entry("other", "安装包"), entry("legacy", "塔穗 WIN7 版")}, true, "legacy"},
      {"Windows 7 takes an unknown id holding win7", QJsonArray{entry("old-Win7-zip")}, true, "old-Win7-zip"},
      {"otherwise the first with an address",
       QJsonArray{QJsonValue("junk"), entry("a", "A", ""), entry("b"), entry("c")}, false, "b"},
      {"items not a list", QJsonValue("setup"), false, ""},
      {"no items", QJsonValue(), false, ""},
      {"nothing has an address", QJsonArray{entry("setup", "x", "")}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QJsonObject manifest{{"versionName", "1.0"}};
    // A null value leaves the key out altogether, so the "no items" row tests a manifest without a
    // list, while the "setup" string does go in as a value of the wrong type.
    if (!c.items.isUndefined() && !c.items.isNull()) manifest.insert("items", c.items);
    const auto got = pick_download(manifest, c.win7);
    // No download becomes a null QString, which Qt compares equal to the "" in the table.
    EXPECT_EQ(got ? got->value("id").toString() : QString(), c.want);
  }
}

TEST(UpdateRules, TheInstallerIsSavedUnderAPlainExeNameOnly) {
  struct Case {
    QString url, want;
  };
  // The name is the last part of the path, without the query, and its spelling is kept; ".EXE"
  // passes as well as ".exe". Any other name gives way to tamsu-setup.exe. %5C and %3A decode to a
  // backslash and a colon, which Windows reads as path syntax, and CON is a device name there even
  // with an extension.
  const Case cases[] = {
      {"https://d.example/pkg/Tamsu-Setup-1.2.EXE", "Tamsu-Setup-1.2.EXE"},
      {"https://d.example/pkg/塔穗系统安装包.exe?sig=1", "塔穗系统安装包.exe"},
      {"https://d.example/download?id=7", "tamsu-setup.exe"},
      {"https://d.example/pkg/tamsu.zip", "tamsu-setup.exe"},
      {"https://d.example/pkg/", "tamsu-setup.exe"},
      {"https://d.example/pkg/..%5C..%5Cstartup.exe", "tamsu-setup.exe"},
      {"https://d.example/pkg/a%3Ab.exe", "tamsu-setup.exe"},
      {"https://d.example/pkg/CON.exe", "tamsu-setup.exe"},
      {"https://d.example/pkg/.exe", "tamsu-setup.exe"},
      {"https://d.example/pkg/.hidden.exe", "tamsu-setup.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(installer_file_name(QUrl(c.url)), c.want) << c.url.toStdString();
}

TEST(UpdateRules, ProgressTextsAddressesAndDigests) {
  // A total of -1 or 0 means the size is unknown, so there is no percentage to divide out.
  // Kilobytes are rounded down: 1023 bytes show as 0 KB.
  EXPECT_EQ(download_progress_text(262144, -1), "正在下载… 256 KB");
  EXPECT_EQ(download_progress_text(1023, 0), "正在下载… 0 KB");
  EXPECT_EQ(download_progress_text(262144, 1048576), "正在下载… 25%（256 KB）");
  // One byte short is 99.99 %, which is cut to 99, so 100 % appears when the last byte is in and
  // not before.
  EXPECT_EQ(download_progress_text(1048575, 1048576), "正在下载… 99%（1023 KB）");
  EXPECT_EQ(download_progress_text(1048576, 1048576), "正在下载… 100%（1024 KB）");

  // The key joins with "?" when the address has no query and with "&" when it has one, and the
  // existing query stays in front.
  EXPECT_EQ(with_time_key(QUrl("https://d.example/downloads/tamsu.version.json"), 1700000000).toString(),
            "https://d.example/downloads/tamsu.version.json?t=1700000000");
  EXPECT_EQ(with_time_key(QUrl("https://d.example/v.json?k=tamsu"), 5).toString(),
            "https://d.example/v.json?k=tamsu&t=5");

  struct Address {
    QString url;
    bool fetch, link;
  };
  // Fetching takes https, or plain http to this computer itself; opening a link takes https alone.
  // The host has to match as a whole, since "127.0.0.1.evil.example" merely begins like the local
  // address. A user name and password in the address refuse it even under https.
  const Address addresses[] = {
      {"https://d.example/x", true, true},        {"http://d.example/x", false, false},
      {"http://127.0.0.1:8080/x", true, false},   {"http://[::1]:81/x", true, false},
      {"http://localhost/x", true, false},        {"http://127.0.0.1.evil.example/x", false, false},
      {"file:///C:/Windows/x.exe", false, false}, {"https://user:pw@d.example/x", false, false},
      {"javascript:alert(1)", false, false},      {"ftp://d.example/x", false, false},
  };
  for (const Address& a : addresses) {
    SCOPED_TRACE(a.url.toStdString());
    EXPECT_EQ(fetch_allowed(QUrl(a.url)), a.fetch);
    EXPECT_EQ(link_allowed(QUrl(a.url)), a.link);
  }

  const QString hex = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  EXPECT_EQ(entry_digest({{"sha256", hex}}), QByteArray::fromHex(hex.toLatin1()));
  EXPECT_EQ(entry_digest({{"sha256", " " + hex.toLower() + " "}}), QByteArray::fromHex(hex.toLatin1()));
  // Both the length and the digits are checked: 63 digits are too few, and the next line has 64
  // characters but ends in G. QByteArray::fromHex would skip the G without an error and give a
  // shorter digest.
  EXPECT_FALSE(entry_digest({{"sha256", hex.left(63)}}));
  EXPECT_FALSE(entry_digest({{"sha256", hex.left(63) + "G"}}));
  EXPECT_FALSE(entry_digest({}));
}

TEST(UpdateRules, ReadingManifests) {
  const auto read = [](const QByteArray& body) {
    return read_manifest(body, "1.0.0", false, "https://p.example/site/?k=tamsu");
  };
  // Valid JSON that is not an object, such as a list or a string, gets the same error as broken
  // text. An object whose version keys are missing or blank gets the other one.
  EXPECT_EQ(read("not json").error, "版本信息格式无效");
  EXPECT_EQ(read("[1, 2]").error, "版本信息格式无效");
  EXPECT_EQ(read("\"1.2\"").error, "版本信息格式无效");
  EXPECT_EQ(read("{}").error, "远程未提供版本号");
  EXPECT_EQ(read(R"({"versionName": "  ", "version": " "})").error, "远程未提供版本号");

  // An empty versionName falls back to version, whose "v" is kept in remote. Items of the wrong
  // type do not fail the check: the list is empty, nothing is preferred, and the portal is the
  // address passed in.
  const auto fallback = read(R"({"versionName": "", "version": "v1.2", "items": "setup"})");
  ASSERT_TRUE(fallback.check);
  EXPECT_EQ(fallback.check->remote, "v1.2");
  EXPECT_TRUE(fallback.check->newer);
  EXPECT_FALSE(fallback.check->preferred);
  EXPECT_TRUE(fallback.check->items.isEmpty());
  EXPECT_EQ(fallback.check->portal, "https://p.example/site/?k=tamsu");

  // Bad bytes are replaced, not fatal.
  const auto full = read(
      "{\"versionName\": \"1.0\", \"message\": \"\xff修复\", \"updatedAt\": \"2027-01-02 10:00\", "
      "\"portalUrl\": \"https://p.example/tamsu\", \"items\": [3, {\"id\": \"setup\", \"url\": "
      "\"https://d.example/s.exe\"}]}");
  ASSERT_TRUE(full.check) << full.error.toStdString();
  EXPECT_TRUE(full.check->same);
  EXPECT_FALSE(full.check->newer);
  // The byte 0xFF cannot occur in UTF-8, so it turns into U+FFFD and the rest of the message
  // survives. In the same manifest the bare 3 is dropped from the items, leaving one.
  EXPECT_EQ(full.check->message, "\uFFFD修复");
  EXPECT_EQ(full.check->items.size(), 1);
  EXPECT_EQ(full.check->portal, "https://p.example/tamsu");
  ASSERT_TRUE(full.check->preferred);
  EXPECT_EQ(full.check->raw.value("updatedAt").toString(), "2027-01-02 10:00");

  // The texts are tested on an altered copy, because the manifest above is the same version and
  // could not give the update text.
  UpdateCheck c = *full.check;
  c.remote = "1.1";
  c.newer = true;
  EXPECT_EQ(
      update_status_text(c, true),
      "当前版本：v1.0.0\n门户最新：v1.1\n发布时间：2027-01-02 10:00\n\n"
      "请点「下载并安装」：会先下载安装包，然后关闭本程序再覆盖安装。\n"
      "若程序未关闭，旧文件无法替换，装完仍会提示更新。\n更新前建议先做一次加密备份。\n\n说明：\uFFFD修复");
  // Emptied fields take their whole lines out of the text. The raw manifest in the copy still
  // holds updatedAt, so the date line depends on updated_at alone.
  c.newer = false;
  c.message.clear();
  c.updated_at.clear();
  EXPECT_EQ(
      update_status_text(c, false),
      "当前版本：v1.0.0\n门户最新：v1.1\n\n无需更新。若仍反复提示，请确认是从桌面快捷方式打开的已安装版本。");

  // The label tries the name, then the file, then a fixed word; preferred_name does not fall back
  // to the file.
  EXPECT_EQ(entry_label({{"name", ""}, {"file", "a.zip"}}), "a.zip");
  EXPECT_EQ(entry_label({}), "下载");
  EXPECT_EQ(preferred_name({{"file", "a.zip"}}), "推荐下载包");
}

}  // namespace
}  // namespace tamsu::testing
