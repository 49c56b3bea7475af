/*
 * Checks the stored settings, the colour themes built on them and the slogans. The theme tests run
 * in a sandboxed settings folder and look at both sides: what the functions return and what the
 * JSON file then holds. Reading a theme can itself write to that file, so several tests compare
 * the stored content after a plain get_theme_id. The slogan tests need no settings; one works out
 * the daily choice a second time from the digest.
 */
#include "client/core/themes.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include "client/core/client_settings.h"
#include "client/core/palette.h"
#include "client/core/slogans.h"
#include "tests/client/support/settings_sandbox.h"

namespace tamsu::testing {
namespace {

using namespace tamsu::client;

class ThemesTest : public SettingsSandbox {
 protected:
  // Plants text that save_settings would not write. It returns void because the ASSERT macros
  // leave the function with a plain return; a failure here ends this helper, not the calling test.
  static void write_raw(const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(client_data_dir()));
    QFile f(client_settings_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A file that cannot be opened reads the same as an empty one.
  static QByteArray read_raw() {
    QFile f(client_settings_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(ThemesTest, SettingsLiveInTheRoamingFolderAndWritesMerge) {
  EXPECT_TRUE(client_settings_path().startsWith(appdata_.path()));
  EXPECT_TRUE(client_settings_path().endsWith("塔穗系统/client_settings.json"));
  EXPECT_TRUE(load_settings().isEmpty());

  save_settings({{"village", "塔穗村"}, {"n", 1}});
  save_settings({{"n", 2}, {"flag", true}});
  // The second save changes n from 1 to 2 and adds flag, while village stays although that call
  // did not mention it.
  EXPECT_EQ(load_settings(), (QJsonObject{{"village", "塔穗村"}, {"n", 2}, {"flag", true}}));
  const QString text = QString::fromUtf8(read_raw());
  // Entries are indented by two spaces. Qt's own indented JSON uses four, which the next check
  // rules out.
  EXPECT_TRUE(text.contains("\n  \"village\": \"塔穗村\"")) << text.toStdString();
  EXPECT_FALSE(text.contains("\n    ")) << text.toStdString();
}

TEST_F(ThemesTest, MalformedSettingsReadAsEmptyAndAreReplacedOnSave) {
  // Broken JSON, valid JSON that is not an object, and an empty file all count as having no
  // settings.
  for (const QByteArray& bad : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("")}) {
    write_raw(bad);
    EXPECT_TRUE(load_settings().isEmpty()) << bad.constData();
  }
  save_settings({{"theme_id", "haiyan"}});
  EXPECT_EQ(load_settings(), (QJsonObject{{"theme_id", "haiyan"}}));
}

TEST_F(ThemesTest, FreshUserGetsDefaultAndItIsStored) {
  EXPECT_EQ(get_theme_id(), "yinxin");
  // The read has stored the default together with theme_gov_v12, the mark that later reads look
  // for.
  EXPECT_EQ(load_settings(), (QJsonObject{{"theme_id", "yinxin"}, {"theme_gov_v12", 1}}));
}

TEST_F(ThemesTest, UnwritableSettingsFolderStartsWithTheDefaultTheme) {
  // A plain file where the settings folder should go: nothing can be saved.
  const QString blocker = appdata_.filePath("not-a-folder");
  QFile f(blocker);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // Each of these variables now names a plain file, and no folder can be created below a file.
  for (const char* var : kRoamingVars) qputenv(var, blocker.toUtf8());
  Palette colours;
  const QString error = apply_stored_theme(colours);
  // The failed save is reported as text, yet the palette is filled all the same, so a caller has
  // colours to start with.
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(colours.value("accent"), get_theme("yinxin").colors.value("accent"));
}

TEST_F(ThemesTest, ChoiceFromEarlierThemeSetIsResetOnce) {
  save_settings({{"theme_id", "haiyan"}, {"other", "kept"}});
  // haiyan is a known theme, but it was stored without theme_gov_v12, so it is replaced by the
  // default. The mark is saved in the same step, which is why the haiyan chosen further down is
  // kept.
  EXPECT_EQ(get_theme_id(), "yinxin");
  EXPECT_EQ(load_settings(), (QJsonObject{{"theme_id", "yinxin"}, {"theme_gov_v12", 1}, {"other", "kept"}}));
  EXPECT_EQ(set_theme_id("haiyan"), "haiyan");
  EXPECT_EQ(get_theme_id(), "haiyan");
}

TEST_F(ThemesTest, UnknownStoredIdReadsAsDefaultWithoutRewriting) {
  save_settings({{"theme_id", "retired"}, {"theme_gov_v12", 1}});
  const QByteArray before = read_raw();
  EXPECT_EQ(get_theme_id(), "yinxin");
  EXPECT_EQ(get_theme().id, "yinxin");
  // With the mark present, an unknown id is only read as the default. The bytes must match, so the
  // read may not store yinxin as it does for a fresh user.
  EXPECT_EQ(read_raw(), before);
}

TEST_F(ThemesTest, SettingUnknownIdStoresDefault) {
  EXPECT_EQ(set_theme_id("nope"), "yinxin");
  EXPECT_EQ(load_settings(), (QJsonObject{{"theme_id", "yinxin"}, {"theme_gov_v12", 1}}));
}

TEST_F(ThemesTest, ListAndColoursFollowTheTable) {
  QStringList ids;
  for (const auto& t : list_themes()) ids << t.id;
  EXPECT_EQ(ids, QStringList({"yinxin", "haiyan", "qingshi", "daoxiang", "qingci", "zhuying", "chayan",
                              "yuebai", "shihong"}));
  const Theme haiyan = get_theme("haiyan");
  EXPECT_EQ(haiyan.name, "政务海蓝");
  EXPECT_EQ(haiyan.swatch, QStringList({"#0B2C5A", "#1B6BDB", "#E8F1FC", "#FFFFFF"}));
  // Every theme covers exactly the keys of the built-in table.
  const auto keys = default_palette().keys();
  for (const auto& t : list_themes()) EXPECT_EQ(get_theme(t.id).colors.keys(), keys) << t.id.toStdString();
  EXPECT_EQ(get_theme("shihong").colors.value("login_stripe"), "#3A1A0C");
  EXPECT_EQ(get_theme("daoxiang").colors.value("card_head_line"), "#A87820");
}

TEST_F(ThemesTest, ApplyingAThemeOverwritesEveryColour) {
  Palette p = default_palette();
  // A key no theme knows has to survive: colours are written over the palette, which is not
  // replaced as a whole.
  p.insert("extra", "#123456");
  EXPECT_EQ(apply_theme_to(p, "zhuying"), "zhuying");
  Palette want = get_theme("zhuying").colors;
  want.insert("extra", "#123456");
  EXPECT_EQ(p, want);

  set_theme_id("qingci");
  Palette active;
  // Without an id the stored choice is used. The return value names the theme really applied, so
  // the unknown id below gives yinxin.
  EXPECT_EQ(apply_theme_to(active), "qingci");
  EXPECT_EQ(active, get_theme("qingci").colors);
  EXPECT_EQ(apply_theme_to(active, "nope"), "yinxin");
}

TEST(Slogans, ListIsCompleteAndDistinct) {
  ASSERT_EQ(slogan_count(), 274);
  EXPECT_EQ(slogans().first(), "为人民服务，为村民办实事");
  EXPECT_EQ(slogans().last(), "把民生作为最大政绩");
  EXPECT_EQ(QSet<QString>(slogans().begin(), slogans().end()).size(), 274);
}

TEST(Slogans, DailySloganIsTheDigestOfTheDayModuloTheCount) {
  const QDate day(2024, 1, 1);
  const QByteArray digest = QCryptographicHash::hash("tamsu-slogan-2024-01-01", QCryptographicHash::Md5);
  // The 128-bit number as hi * 2^64 + lo, reduced with modular arithmetic.
  quint64 hi = 0, lo = 0;
  // Bytes are taken most significant first. The cast to quint8 matters because a negative char
  // would be sign-extended and set all the higher bits.
  for (int i = 0; i < 8; ++i) hi = hi << 8 | static_cast<quint8>(digest[i]);
  for (int i = 8; i < 16; ++i) lo = lo << 8 | static_cast<quint8>(digest[i]);
  // 2^64 does not fit into quint64, so its remainder is taken from 2^64 - 1 and raised by one: 59
  // + 1 = 60. The outer modulo covers an inner remainder of 273, which would otherwise give 274.
  const quint64 two_64 = (~quint64{0} % 274 + 1) % 274;
  // All parts are reduced first, so the sum is at most 273 * 273 + 273 = 74802 and cannot
  // overflow.
  const int index = static_cast<int>((hi % 274 * two_64 + lo % 274) % 274);
  EXPECT_EQ(index, 261);
  EXPECT_EQ(daily_slogan(day), slogans().at(index));
  EXPECT_EQ(daily_slogan(day), "不负嘱托，不辱使命");
}

TEST(Slogans, RandomSloganAvoidsTheGivenOne) {
  const QString avoid = slogans().at(7);
  // If the given slogan were not left out, about seven of 2000 draws from 274 would hit it, so one
  // lucky pass is very unlikely.
  for (int i = 0; i < 2000; ++i) ASSERT_NE(random_slogan(avoid), avoid);
  EXPECT_TRUE(slogans().contains(random_slogan()));
}

}  // namespace
}  // namespace tamsu::testing
