/*
 * Holds the fixed choice lists as function-local statics, each built on the first call of its
 * function and then handed out by const reference. The reference stays good while the program
 * runs, so a caller may keep it without copying. The strings are the values themselves, with no
 * separate code behind them, and their order is the order a caller iterates in.
 */
#include "client/core/form_choices.h"

namespace tamsu::client {

const QStringList& ethnic_groups() {
  static const QStringList groups = {
      "汉族",     "蒙古族",   "回族",       "藏族",     "维吾尔族",   "苗族",   "彝族",     "壮族",
      "布依族",   "朝鲜族",   "满族",       "侗族",     "瑶族",       "白族",   "土家族",   "哈尼族",
      "哈萨克族", "傣族",     "黎族",       "傈僳族",   "佤族",       "畲族",   "高山族",   "拉祜族",
      "水族",     "东乡族",   "纳西族",     "景颇族",   "柯尔克孜族", "土族",   "达斡尔族", "仫佬族",
      "羌族",     "布朗族",   "撒拉族",     "毛南族",   "仡佬族",     "锡伯族", "阿昌族",   "普米族",
      "塔吉克族", "怒族",     "乌孜别克族", "俄罗斯族", "鄂温克族",   "德昂族", "保安族",   "裕固族",
      "京族",     "塔塔尔族", "独龙族",     "鄂伦春族", "赫哲族",     "门巴族", "珞巴族",   "基诺族"};
  return groups;
}

// Ends at 本科, so a higher level is not among the entries.
const QStringList& education_levels() {
  static const QStringList levels = {"小学", "初中", "高中", "中专", "大专", "本科"};
  return levels;
}

const QStringList& identity_kinds() {
  static const QStringList kinds = {"农民", "工人", "学生", "干部"};
  return kinds;
}

const QStringList& visit_types() {
  static const QStringList types = {"走访", "帮扶", "核查", "其他"};
  return types;
}

const QStringList& dispute_categories() {
  static const QStringList categories = {"矛盾调解", "诉求反映", "其他"};
  return categories;
}

// Listed in the order of progress, from waiting through in progress to closed.
const QStringList& dispute_statuses() {
  static const QStringList statuses = {"待处理", "处理中", "已办结"};
  return statuses;
}

const QStringList& attachment_categories() {
  static const QStringList categories = {"户口页", "残疾证", "低保证", "其他"};
  return categories;
}

const QStringList& tekun_support_types() {
  static const QStringList types = {"集中", "分散"};
  return types;
}

const QStringList& party_statuses() {
  static const QStringList statuses = {"正式党员", "预备党员", "入党积极分子"};
  return statuses;
}

}  // namespace tamsu::client
