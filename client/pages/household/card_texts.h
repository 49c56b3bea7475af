// The texts of resident cards and household dossiers, reckoned from the
// records the service answers with: ages, genders, relation labels, the
// household's marks and house, the facts of the "身份与待遇" section and the
// one-line forms of visits, attachments and changes. No widgets here.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "common/id_card.h"

namespace tamsu::client {

// The ideographic space that separates the parts of a composed line.
inline const QString kGap = QStringLiteral("　");

// The text of a value as a line shows it: "" for null or absent, whole
// numbers without a decimal point.
QString text_of(const QJsonObject& o, const QString& key);
// The same, or `dash` when that text is blank.
QString text_or(const QJsonObject& o, const QString& key, const QString& dash);

// A number in its shortest decimal form ("2.5", "3"); "0" for an empty,
// zero or unreadable value.
QString decimal_text(const QJsonValue& v);
// Whether a value is an amount worth printing: neither empty nor zero.
bool has_amount(const QJsonValue& v);

// The age in years followed by "岁" from the first ten characters of
// `birth_date` (year-month-day), else from the identity number; "" when
// neither gives one or the age would be negative.
QString age_text(const QString& birth_date, const QString& id_card, const CivilDate& today);
QString age_text(const QString& birth_date, const QString& id_card);

// "男" or "女" as recorded, else as the identity number says, else the
// stored text, else "-".
QString gender_text(const QJsonObject& person);
// The birth date, from the identity number when missing; "-" when unknown.
QString birth_text(const QJsonObject& person);

// What is wrong with the person's identity and mobile numbers, as the
// forms warn of it ("身份证校验位不符", "手机号应为 1 开头的 11 位数字"):
// the service's `id_card_warning` (it sees the number unmasked), and the
// mobile number judged here when it is not masked. Empty when all is well.
QStringList person_warnings(const QJsonObject& person);

bool is_deceased(const QJsonObject& person);
bool is_head(const QJsonObject& person);
// The Party statuses that may bind a branch.
bool is_party_member_status(const QString& status);

// A relative's label in the family box: the relation as the link says it,
// else what the group and the relative's gender imply.
QString relation_label(const QJsonObject& relative, const QString& group);
// The family's groups in the order the box shows them.
const QStringList& family_group_order();
// The relatives of one group in the order the box shows them ("父亲" before
// "母亲" before the rest among the parents; otherwise as answered).
QList<QJsonObject> ordered_relatives(const QJsonArray& relatives, const QString& group);
// Bold line of a relative panel: label, name and how the link is known.
QString relative_heading(const QJsonObject& relative, const QString& group);

// "空挂户"、"人户分离" as marked, "无" when neither.
QString household_marks(const QJsonObject& household);
// The house line of the family box ("房屋：…").
QString box_house_line(const QJsonObject& household, const QJsonValue& house);

// The dossier's lines under "户籍户" (`member_count` counted from `members`
// when the record has none), under "房屋", and under "低保信息" / "特困信息".
QStringList dossier_household_lines(const QJsonObject& household, const QJsonArray& members);
QStringList dossier_house_lines(const QJsonObject& household, const QJsonValue& house);
QStringList dibao_lines(const QJsonObject& dibao);
QStringList tekun_lines(const QJsonObject& tekun);

// The extra facts of the own card.
struct CardExtras {
  QJsonObject specials;  // veteran, party_member, disabled (objects or null)
  QJsonArray benefits;   // the resident's benefit history
  QJsonValue dibao;      // the household's allowance records (objects or null)
  QJsonValue tekun;
  bool given = false;
};

// The lines of "身份与待遇", in the order the card shows them.
QStringList identity_facts(const QJsonObject& person, const CardExtras& extras);

// One visit, attachment or change as a line.
QString visit_line(const QJsonObject& visit);
QString attachment_line(const QJsonObject& attachment);
QString change_line(const QJsonObject& change, bool with_detail = false);

// Whether a chip's value can be copied (not blank, "-" or "无").
bool copyable_text(const QString& text);
// The toast after copying `text` as `field`.
QString copied_toast(const QString& field, const QString& text);

// The family contradictions the service found, one plain sentence each.
QStringList conflict_sentences(const QJsonArray& conflicts);

}  // namespace tamsu::client
