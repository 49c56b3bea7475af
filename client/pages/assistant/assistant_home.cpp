/*
 * Builds a scrollable page of feature cards and keeps them arranged in as many columns as its
 * width allows. make_assistant_home creates one frame per entry of kCards that the user may open
 * and hands the frames to a CardGrid, which has no Qt layout and places them by hand.
 * CardGrid::reflow asks card_layout for the column count and card width, first once the event loop
 * runs and later after resizes. Pressing a card's button passes its kind to the workspace.
 */
#include "client/pages/assistant/assistant_home.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/palette.h"
#include "client/core/workspace.h"

namespace tamsu::client {

namespace {

constexpr int kCardMin = 220;
constexpr int kCardMax = 320;
constexpr int kCardHeight = 148;
constexpr int kCardGap = 14;

// `kind` does three jobs: it is checked with may_open, forms the frame's object name and style
// selector, and is the argument of show_kind.
struct FeatureCard {
  QString kind;
  QString title;
  QString desc;
  QString tone;  // card background
};

// In the order the page shows them; a card whose page the user may not open
// is left out.
const QList<FeatureCard> kCards = {
    {"farm_subsidy", "种田补贴助手", "导入耕地、标注种植人、分解面积，并查看数据分析", "#E7F5F0"},
    {"ledger", "塔穗账本", "单位收支记账、摘要说明、按月汇总与导出", "#F5F0E7"},
    {"reimburse", "村账报账登记", "待报账到已支付五库登记，费用项可设，支持组合开票", "#EAF1F8"},
    {"docs", "文书", "证明开具与起草存稿，可打印留存", "#F8F0E8"},
    {"head_card", "一卡通", "每人可登记银行账号与开户行", "#F0EAF5"},
    {"yibao_check", "湘医保核对", "半自动：打开湘医保查询，回填参保与2026缴费结论", "#EAF6F0"},
};

// Re-lays the feature cards 100 ms after the last size change.
class CardGrid : public QWidget {
 public:
  explicit CardGrid(QWidget* parent) : QWidget(parent) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(100);
    connect(&debounce_, &QTimer::timeout, this, [this] { reflow(); });
  }
  QList<QFrame*> cards;
  QList<QLabel*> descs;
  QWidget* page = nullptr;
  int columns = 0;
  int width_ = 0;
  bool busy = false;

  void reflow() {
    if (busy) return;
    busy = true;
    const auto layout = card_layout(width(), page ? page->width() : 0, cards.size());
    // A change of under 6 px with the same column count moves nothing, so a resize caused by
    // setMinimumHeight below settles instead of repeating. `columns` starts at 0, so the first
    // layout does apply.
    if (layout && !(layout->columns == columns && std::abs(layout->card_width - width_) < 6)) {
      columns = layout->columns;
      width_ = layout->card_width;
      for (int i = 0; i < cards.size(); ++i) {
        const int r = i / columns, c = i % columns;
        cards[i]->setFixedSize(width_, kCardHeight);
        cards[i]->move(kCardGap + c * (width_ + kCardGap), kCardGap + r * (kCardHeight + kCardGap));
        descs[i]->setFixedWidth(std::max(120, width_ - 40));
      }
      // Rounds up: 6 cards in 4 columns make (6 + 3) / 4 = 2 rows and a minimum height of 14 + 2 *
      // 162 = 338. The grid has no layout to report its size, so the scroll area depends on this
      // to reach the last row.
      const int rows = (cards.size() + columns - 1) / columns;
      setMinimumHeight(kCardGap + rows * (kCardHeight + kCardGap));
    }
    busy = false;
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    debounce_.start();
  }

 private:
  QTimer debounce_;
};

}  // namespace

std::optional<CardLayout> card_layout(int grid_width, int page_width, int cards) {
  int w = grid_width;
  if (w < 80) w = std::max(page_width - 40, kCardMin);
  // With no cards, the column count below would be 0 and the width calculation would divide by it.
  if (w < 80 || cards <= 0) return std::nullopt;
  CardLayout l;
  // For w = 1000 and 6 cards, 1014 / 234 gives 4 columns, and (1000 - 5 * 14) / 4 gives cards 232
  // wide. With 2 cards, the 479 worked out for each is cut to 320.
  l.columns = std::min(std::max(1, (w + kCardGap) / (kCardMin + kCardGap)), cards);
  l.card_width = std::clamp((w - kCardGap * (l.columns + 1)) / l.columns, kCardMin, kCardMax);
  return l;
}

Page* make_assistant_home(const PageContext& context) {
  auto* page = new Page(context.parent);
  page->setObjectName("assistant_home");
  auto* frame = new QVBoxLayout(page);
  frame->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet("QScrollArea{background:transparent;}");
  auto* inner = new QWidget(scroll);
  inner->setStyleSheet("background:transparent;");
  auto* col = new QVBoxLayout(inner);
  auto* lead = new QLabel("选择一项业务功能进入", inner);
  lead->setFont(font_ui(13));
  lead->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  col->addWidget(lead);
  auto* grid = new CardGrid(inner);
  grid->setObjectName("CardGrid");
  grid->page = scroll;
  for (const auto& card : kCards) {
    if (!context.may_open(card.kind)) continue;
    auto* f = new QFrame(grid);
    f->setObjectName("card_" + card.kind);
    f->setStyleSheet(QStringLiteral("#card_%1{background:%2;border:1px solid %3;border-radius:16px;}")
                         .arg(card.kind, card.tone, C("line")));
    auto* fc = new QVBoxLayout(f);
    auto* t = new QLabel(card.title, f);
    t->setFont(font_ui(18, true));
    t->setStyleSheet(QStringLiteral("color:%1;border:none;").arg(C("ink")));
    auto* d = new QLabel(card.desc, f);
    d->setWordWrap(true);
    d->setFont(font_ui(12));
    d->setStyleSheet(QStringLiteral("color:%1;border:none;").arg(C("ink2")));
    auto* go = new QPushButton("进入 →", f);
    go->setFixedSize(88, 30);
    go->setStyleSheet(primary_button_style());
    QObject::connect(go, &QPushButton::clicked, page,
                     [&ws = context.ws, kind = card.kind] { ws.show_kind(kind); });
    fc->addWidget(t);
    fc->addWidget(d);
    fc->addStretch(1);
    fc->addWidget(go);
    f->setFixedSize(kCardMin, kCardHeight);
    grid->cards << f;
    grid->descs << d;
  }
  col->addWidget(grid);
  col->addStretch(1);
  scroll->setWidget(inner);
  frame->addWidget(scroll);
  // Runs after the caller has returned to the event loop, when the page can have its real width;
  // until then the frames lie on top of each other at 220 × 148.
  QTimer::singleShot(0, grid, [grid] { grid->reflow(); });
  return page;
}

}  // namespace tamsu::client
