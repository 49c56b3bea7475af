/*
 * Supplies the program's version string and the built-in list of release notes.
 */
#include "client/update/release_notes.h"

#include "client/update/release_config.h"

namespace tamsu::client {

QString app_version() { return QStringLiteral(TAMSU_APP_VERSION); }

const QList<ReleaseNote>& update_log() {
  // The entry takes its version from the same macro as `app_version`, so the two agree in every
  // build.
  static const QList<ReleaseNote> log = {
      {QStringLiteral(TAMSU_APP_VERSION),
       "首个版本",
       "2027-01-04",
       {"户籍基础：居民、户籍户、房屋、村民小组与专项档案，筛选、分页、导出、打印与回收站",
        "日常办公：工作台、待办中心、通知公告、走访、楼栋视图、网格分片与调解诉求",
        "分析质检：数据看板、统计大屏、报表中心、智能查重与数据质检",
        "人员卡片与一户一档；户主变更、分户、迁入迁出与去世登记",
        "房屋卫星地图：选房屋、点地图、保存标注，管理员可设村委会位置；瓦片本地缓存",
        "开机启动与检查更新：版本信息经签名校验，安装包核对 SHA-256 后才会启动",
        "本机内置数据库与接口服务，局域网其它电脑可连接；加密备份"}},
  };
  return log;
}

}  // namespace tamsu::client
