// The values the forms offer as choices where the system names them: a
// closed set is a fixed choice, a set given by examples ("小学/初中/…等") a
// choice that still takes a typed value. The service checks what it must;
// the choices spare the office the typing and the typing errors.
#pragma once

#include <QStringList>

namespace tamsu::client {

// The 56 ethnic groups in the order of the national standard, 汉族 first.
const QStringList& ethnic_groups();
// Examples of the resident form: 学历 and 身份信息.
const QStringList& education_levels();
const QStringList& identity_kinds();

// Closed sets.
const QStringList& visit_types();            // 走访/帮扶/核查/其他
const QStringList& dispute_categories();     // 矛盾调解/诉求反映/其他
const QStringList& dispute_statuses();       // 待处理/处理中/已办结
const QStringList& attachment_categories();  // 户口页/残疾证/低保证/其他
const QStringList& tekun_support_types();    // 集中/分散
const QStringList& party_statuses();         // 正式党员/预备党员/入党积极分子

}  // namespace tamsu::client
