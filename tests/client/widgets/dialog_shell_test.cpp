#include "client/widgets/dialog_shell.h"

#include <gtest/gtest.h>

namespace tamsu::testing {
namespace {

using client::fit_dialog_size;

TEST(DialogFit, CappedByMainPageAndScreenNeverBelowMinimum) {
  struct Case {
    QSize prefer, screen, main, want;
  };
  const Case cases[] = {
      // 92 % of a 740-px page is 680: under the screen's 696 and above 480.
      {{520, 780}, {1366, 768}, {1280, 740}, {520, 680}},
      // A page still being laid out does not cap; the screen does.
      {{520, 780}, {1366, 768}, {300, 200}, {520, 696}},
      // A wide dialog on a small page stops at 94 % of its width.
      {{1200, 500}, {1920, 1080}, {1000, 700}, {940, 500}},
      // Asked smaller than the minimum height of a short dialog.
      {{420, 280}, {1366, 768}, {1280, 740}, {420, 360}},
  };
  for (const auto& c : cases) {
    const QSize min = client::dialog_min_size(c.prefer);
    EXPECT_EQ(fit_dialog_size(c.prefer, c.screen, c.main, min), c.want)
        << c.prefer.width() << "x" << c.prefer.height();
  }
  EXPECT_EQ(client::dialog_min_size({520, 780}), QSize(360, 480));
  EXPECT_EQ(client::fit_dialog_position({520, 680}, {1366, 768}), QPoint(423, 34));
  EXPECT_EQ(client::parse_dialog_size(" 600 X 400 "), QSize(600, 400));
  EXPECT_EQ(client::parse_dialog_size("wide"), QSize(520, 680));
}

}  // namespace
}  // namespace tamsu::testing
