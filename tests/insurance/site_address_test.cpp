// Which addresses the embedded browser and the system browser are given,
// and the origin the capture is bound to.
#include <gtest/gtest.h>

#include "insurance/common/page_kinds.h"

namespace tamsu::insurance {
namespace {

TEST(SiteAddress, TheBrowsersTakeTheSecureSiteOrThisComputerOnly) {
  struct Case {
    const char* url;
    bool embedded, outside;
    const char* origin;
  };
  const Case cases[] = {
      {"https://ybj.hunan.gov.cn/hsa-gw/#/corp/query", true, true, "https://ybj.hunan.gov.cn"},
      {" HTTPS://Example.org:443/x ", true, true, "https://example.org"},
      {"https://example.org:8443/x", true, true, "https://example.org:8443"},
      {"http://example.org/hsa-gw/", false, false, "http://example.org"},
      {"http://127.0.0.1:8080/hsa-gw/#/x", true, false, "http://127.0.0.1:8080"},
      {"http://127.0.0.2:9/", true, false, "http://127.0.0.2:9"},
      {"http://localhost/", true, false, "http://localhost"},
      {"http://127.0.0.1.example.org/", false, false, "http://127.0.0.1.example.org"},
      {"file:///etc/passwd", false, false, ""},
      {"javascript:alert(1)", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_site_url(c.url), c.embedded) << c.url;
    EXPECT_EQ(is_https_url(c.url), c.outside) << c.url;
    EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
  }
}

}  // namespace
}  // namespace tamsu::insurance
