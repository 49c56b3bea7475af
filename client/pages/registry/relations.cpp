/*
 * Keeps the fixed household-head relation choices in a function-local static list, built on the
 * first call and returned by reference, so callers share one unchanging QStringList.
 */
#include "client/pages/registry/relations.h"

namespace tamsu::client {

const QStringList& head_relation_options() {
  static const QStringList options = {
      "户主", "配偶",   "夫",   "妻",   "丈夫",   "妻子", "子",     "女",   "长子",   "次子", "三子",
      "长女", "次女",   "三女", "养子", "养女",   "继子", "继女",   "父",   "母",     "父亲", "母亲",
      "继父", "继母",   "岳父", "岳母", "公公",   "婆婆", "兄",     "弟",   "姐",     "妹",   "兄弟",
      "姐妹", "孙子",   "孙女", "外孙", "外孙女", "孙媳", "孙女婿", "儿媳", "女婿",   "侄",   "侄女",
      "外甥", "外甥女", "伯父", "叔父", "姑母",   "舅父", "姨母",   "家属", "非亲属", "其他"};
  return options;
}

}  // namespace tamsu::client
