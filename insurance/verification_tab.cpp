/*
 * Compares the residents of the server's list with the captures in the local store, and fills the
 * gaps by driving the insurance site in the browser host. A load runs from fetch_page() through
 * apply_load() on a worker thread to fill_list(). A query runs from query_person() to
 * send_query(); its result comes back later as a page message, which store_capture() saves before
 * it schedules next_pending() for the rest of a batch. target_id_, remaining_, stop_ and skipped_
 * tie these steps together, and person_timer_ moves the batch on when no capture comes. Widgets
 * and rows are touched on the UI thread only.
 */
#include "insurance/verification_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/widgets/overflow_bar.h"
#include "insurance/browser_host.h"
#include "insurance/capture_windows.h"
#include "insurance/common/page_kinds.h"
#include "insurance/host_process.h"
#include "platform/platform.h"

namespace tamsu::insurance {

namespace {

using client::api;
using client::ApiResult;
using client::ui;

constexpr const char* kHelp =
    "打开医保并登录 → 加载名单 → 设定「一次自动查」人数后点「开始自动查询」→ "
    "自动填证查询并收录（仅正常参保）。也可单人「查询并收录选中」。户籍/人员卡片可直接查看医保结果。\n"
    "注意：一次不要查询太多人，建议每批不超过 10 人，以免账号被风控封禁。";
constexpr const char* kPaneHint =
    "湘医保将显示在此处\n先「打开医保网站」登录，再点「打开下一位待查」\n系统会自动填身份证、点查询并收录三页"
    "整表";
constexpr const char* kPickFirst = "请先选中左侧人员，或点「开始自动查询」";
// Residents asked for per request; fetch_page() repeats until it has them all.
constexpr int kResidentsPage = 300;

// The name becomes the Qt object name, by which the button can be found from outside the tab.
QPushButton* button(QWidget* parent, const QString& text, const char* name, const QString& style) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// What a query's result word means to the user.
QString query_refusal(const QString& result) {
  if (result == "wrong_site") return "当前页面不是医保网站，未填写身份证号。请先点「打开医保网站」。";
  if (result == "busy") return "上一位仍在收录中，请稍候再查。";
  if (result == "no_input") return "找不到身份证号码输入框，请先在医保网站打开人员查询页面。";
  if (result == "no_fn") return "页面脚本未就绪，请稍后再试。";
  if (result == "no_id") return "无身份证号";
  // A word without a text of its own is shown as it came. "ok" does not get here, since
  // send_query() handles it first.
  return result;
}

}  // namespace

VerificationTab::VerificationTab(client::Workspace& ws, BrowserHost* host, CaptureStore store,
                                 QWidget* parent)
    : client::Page(parent), ws_(ws), host_(host), store_(std::move(store)), model_(new CheckRowsModel(this)) {
  setObjectName("yibao_check");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 12, 14, 12);
  // The tab becomes the host's parent and so deletes it, whoever created it.
  host_->setParent(this);
  // This branch returns before the controls are built. Code that can run without them, such as
  // on_shown(), showEvent() and selected_rows(), therefore tests table_ first.
  if (platform::is_win7_client()) {
    auto* only = new QLabel("Win7 版不含湘医保核对。请使用 Win10/11 标准版。", this);
    only->setObjectName("win7_notice");
    only->setAlignment(Qt::AlignCenter);
    root->addWidget(only);
    return;
  }
  connect(host_, &BrowserHost::page_event, this, &VerificationTab::on_page_event);
  // A host that died is started anew when the browser is next needed.
  connect(host_, &BrowserHost::exited, this, [this] { pane_hint_->setText(kPaneHint); });
  // One timer serves one person at a time: each send_query() restarts it and a saved capture of
  // the target stops it.
  person_timer_.setSingleShot(true);
  connect(&person_timer_, &QTimer::timeout, this, [this] { person_timed_out(target_id_); });

  auto* help = new QLabel(kHelp, this);
  help->setObjectName("help");
  help->setWordWrap(true);
  help->setStyleSheet("color: " + client::C("muted") + ";");
  root->addWidget(help);

  // Rows that keep to the tab's width: what does not fit goes under "更多".
  auto* bar = new client::OverflowBar(this);
  auto* open = button(this, "打开医保网站", "open_site", client::primary_button_style());
  auto* outside = button(this, "外开浏览器", "open_outside", client::light_button_style());
  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setPlaceholderText("姓名/身份证");
  search_->setMaximumWidth(220);
  life_ = new QComboBox(this);
  life_->setObjectName("life");
  life_->addItems({"在世", "全部", "去世"});
  status_filter_ = new QComboBox(this);
  status_filter_->setObjectName("status_filter");
  status_filter_->addItems({"全部状态", kPending, kCaptured});
  auto* load_btn = button(this, "加载名单", "load", client::dark_button_style());
  for (QWidget* w : std::initializer_list<QWidget*>{open, outside, search_, life_, status_filter_})
    bar->add(w, 1);
  bar->add(load_btn, 2);
  root->addWidget(bar);

  auto* actions = new client::OverflowBar(this);
  actions->add(new QLabel("一次自动查", this));
  batch_ = new QComboBox(this);
  batch_->setObjectName("batch_size");
  for (int n : {1, 3, 5, 10, 20, 50}) batch_->addItem(QString::number(n));
  actions->add(batch_);
  actions->add(new QLabel("人", this));
  auto* warn = new QLabel("（一次勿查太多，建议≤10人，以免封号）", this);
  warn->setStyleSheet("color: #B5482F;");
  actions->add(warn);
  auto* start = button(this, "开始自动查询", "start_batch", client::primary_button_style());
  auto* stop = button(this, "停止", "stop", client::destructive_button_style());
  auto* query = button(this, "查询并收录选中", "query_selected", client::light_button_style());
  auto* again = button(this, "仅再收录一次", "capture_again", client::light_button_style());
  auto* copy = button(this, "复制身份证", "copy_id", client::light_button_style());
  auto* exp = button(this, "导出选中…", "export", client::light_button_style());
  auto* detail = button(this, "查看收录明细", "detail", client::light_button_style());
  actions->add(start, 2);
  actions->add(stop, 2);
  actions->add(query, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{again, copy, exp, detail}) actions->add(w);
  root->addWidget(actions);
  summary_ = new QLabel(this);
  summary_->setObjectName("summary");
  summary_->setWordWrap(true);
  root->addWidget(summary_);

  auto* info = new QLabel(
      "收录页：参保信息 · 居民缴费信息 · "
      "全国参保信息（仅正常参保行入库；暂停跳过）\u3000一次自动查建议不超过 10 人，以免封号",
      this);
  info->setObjectName("pages_info");
  info->setStyleSheet("color: " + client::C("muted") + ";");
  root->addWidget(info);

  auto* split = new QSplitter(Qt::Horizontal, this);
  table_ = new QTableView(split);
  table_->setObjectName("check_list");
  table_->setModel(model_);
  table_->setStyleSheet(client::table_style());
  table_->setMinimumWidth(320);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(26);
  for (int c = 0; c < check_columns().size(); ++c) {
    table_->setColumnWidth(c, check_columns()[c].width);
    if (check_columns()[c].stretch) table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
  }
  pane_ = new QWidget(split);
  pane_->setObjectName("browser_pane");
  pane_->setMinimumWidth(420);
  pane_->setStyleSheet("#browser_pane { background: " + client::C("panel") + "; border: 1px solid " +
                       client::C("line") + "; }");
  auto* pane_layout = new QVBoxLayout(pane_);
  pane_hint_ = new QLabel(kPaneHint, pane_);
  pane_hint_->setObjectName("pane_hint");
  pane_hint_->setAlignment(Qt::AlignCenter);
  pane_hint_->setStyleSheet("color: " + client::C("muted") + "; font-size: 15px;");
  pane_layout->addWidget(pane_hint_);
  split->addWidget(table_);
  split->addWidget(pane_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);
  split->setChildrenCollapsible(false);
  root->addWidget(split, 1);

  // A store that cannot be opened does not keep the tab from being built; load() reads it again
  // and reports its error then.
  try {
    store_.ensure_schema();
  } catch (const StoreError&) {
  }
  Prefs prefs;
  try {
    prefs = store_.load_prefs();
  } catch (const StoreError&) {
  }
  const QString saved = QString::number(prefs.auto_batch);
  // A saved size that is not among the choices is added to them: 7 would appear after 50 and be
  // selected.
  if (batch_->findText(saved) < 0) batch_->addItem(saved);
  batch_->setCurrentText(saved);

  // Connected only now, after the saved batch size is in place, so that restoring it does not
  // trigger a save.
  connect(open, &QPushButton::clicked, this, [this] { open_site(); });
  connect(outside, &QPushButton::clicked, this, &VerificationTab::open_outside);
  connect(load_btn, &QPushButton::clicked, this, &VerificationTab::load);
  connect(search_, &QLineEdit::returnPressed, this, &VerificationTab::load);
  // Filters the rows already loaded and asks the server nothing, unlike the search field and the
  // life choice, which take effect with the next load.
  connect(status_filter_, &QComboBox::currentTextChanged, this, [this] { fill_list(); });
  connect(batch_, &QComboBox::currentTextChanged, this, [this] { save_prefs(); });
  connect(start, &QPushButton::clicked, this, &VerificationTab::start_batch);
  connect(stop, &QPushButton::clicked, this, &VerificationTab::stop_batch);
  connect(query, &QPushButton::clicked, this, &VerificationTab::query_selected);
  connect(again, &QPushButton::clicked, this, &VerificationTab::capture_again);
  connect(copy, &QPushButton::clicked, this, &VerificationTab::copy_id_card);
  connect(exp, &QPushButton::clicked, this, &VerificationTab::export_selected);
  connect(detail, &QPushButton::clicked, this, &VerificationTab::open_detail);
  connect(table_, &QTableView::doubleClicked, this, [this] { open_detail(); });
}

void VerificationTab::on_shown() {
  if (table_) load();
}

void VerificationTab::showEvent(QShowEvent* event) {
  client::Page::showEvent(event);
  // The browser window belongs to another process, so hiding this page does not hide it by itself.
  // Only a running host is told; showing the page does not start one.
  if (host_ && table_ && host_->alive()) host_->set_visible(true);
}

void VerificationTab::hideEvent(QHideEvent* event) {
  client::Page::hideEvent(event);
  if (host_ && table_ && host_->alive()) host_->set_visible(false);
}

// ---- the list -----------------------------------------------------------

QString VerificationTab::query_url() const {
  // A blank address and an unreadable store both lead to the default, so callers get a usable
  // address without handling errors.
  try {
    const QString url = store_.load_prefs().query_url.trimmed();
    if (!url.isEmpty()) return url;
  } catch (const StoreError&) {
  }
  return default_query_url();
}

int VerificationTab::batch_size() const {
  // Text that is not a number counts as 1 and the result is kept within 1 to 100: "abc" and "0"
  // give 1, "500" gives 100.
  bool ok = false;
  const int n = batch_->currentText().trimmed().toInt(&ok);
  return std::clamp(ok ? n : 1, 1, 100);
}

void VerificationTab::save_prefs() {
  try {
    // The address is written back along with the size; when none was stored, this hands the store
    // the default one.
    store_.save_prefs(query_url(), batch_->currentText());
  } catch (const StoreError&) {
    // Preferences are a convenience: the check goes on without them.
  }
}

void VerificationTab::load() {
  // Every resident of the choice, page by page: a village has more than one
  // page of them, and a batch must reach every pending one.
  fetch_page(++load_seq_, 1, {});
}

void VerificationTab::fetch_page(int seq, int page, QList<QJsonObject> residents) {
  const client::Params params = {{"q", search_->text().trimmed()},
                                 {"page", QString::number(page)},
                                 {"page_size", QString::number(kResidentsPage)},
                                 {"online", "true"},
                                 {"life_status", life_->currentText()}};
  api().get("/api/residents", params, this, [this, seq, page, residents](const ApiResult& r) mutable {
    // A newer load has raised load_seq_, so this answer is dropped without a signal; the newer
    // load emits loaded() itself.
    if (seq != load_seq_) return;
    // One failed page gives up the whole load. The pages gathered so far are discarded and rows_
    // keeps the earlier list, but loaded() is still emitted for those who wait on it.
    if (!r.ok) {
      ui().error(this, "加载失败", r.error);
      emit loaded();
      return;
    }
    const QJsonArray items = r.items();
    for (const QJsonValue& v : items) residents << v.toObject();
    const qint64 total = r.object().value("total").toInteger();
    // With a total of 650 the pages bring 300, 300 and 50: 600 is below 650, so a third page is
    // asked for, and 650 ends the loop. An empty page ends it too, or a total larger than what the
    // server delivers would have it ask for ever. A missing total reads as 0 and stops after one
    // page.
    if (!items.isEmpty() && residents.size() < total) return fetch_page(seq, page + 1, std::move(residents));
    apply_load(seq, residents);
  });
}

void VerificationTab::apply_load(int seq, const QList<QJsonObject>& residents) {
  // The store is read off the UI thread; the rows are applied on it.
  QPointer<VerificationTab> self(this);
  // The worker gets its own copy, since the tab may be gone while it reads. It carries self along
  // but looks into it only back on the UI thread.
  const CaptureStore store = store_;
  QThreadPool::globalInstance()->start([self, store, seq, residents] {
    QList<PersonSummary> stored;
    QString error;
    try {
      stored = store.list_persons();
    } catch (const StoreError& e) {
      error = e.text();
    }
    QList<CheckRow> rows = build_rows(residents, stored);
    // Posted to the application and not to the tab, which may have been deleted by now; self is
    // tested once the call runs there.
    QMetaObject::invokeMethod(
        qApp,
        [self, seq, rows = std::move(rows), error]() mutable {
          // Tested again, because a newer load may have begun while the store was being read.
          if (!self || seq != self->load_seq_) return;
          if (!error.isEmpty()) {
            ui().error(self, "加载失败", error);
            emit self->loaded();
            return;
          }
          self->rows_ = std::move(rows);
          self->fill_list();
          self->save_prefs();
          emit self->loaded();
        },
        Qt::QueuedConnection);
  });
}

void VerificationTab::fill_list() {
  const QString filter = status_filter_->currentText();
  QList<const CheckRow*> shown;
  int pending = 0, captured = 0;
  // The counts cover all loaded rows, the filter only the shown ones. With 120 rows, 80 pending
  // and 40 captured, the filter for captured ones gives 显示 40/120 · 待查 80 · 已收录 40.
  for (const CheckRow& r : rows_) {
    pending += r.status == kPending;
    captured += r.status == kCaptured;
    if (filter == "全部状态" || r.status == filter) shown << &r;
  }
  // The selection is remembered by id, because row numbers change with the filter. A row that the
  // filter now hides loses its selection.
  const QStringList selected = [&] {
    QStringList ids;
    for (const CheckRow* r : selected_rows()) ids << r->id;
    return ids;
  }();
  model_->set_rows(shown);
  for (const QString& id : selected)
    if (const int at = model_->row_of(id); at >= 0)
      table_->selectionModel()->select(model_->index(at, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Replaces the whole text, progress included, so callers that have something to add do it after
  // fill_list().
  set_summary(QString("显示 %1/%2 · 待查 %3 · 已收录 %4")
                  .arg(shown.size())
                  .arg(rows_.size())
                  .arg(pending)
                  .arg(captured));
}

QString VerificationTab::summary() const { return summary_ ? summary_->text() : QString(); }

void VerificationTab::set_summary(const QString& text) {
  summary_->setText(text);
  summary_->setToolTip(text);
}

QString VerificationTab::base() const {
  // Cuts the text at the first "｜", which separates the counts from the progress message. Each new
  // message is thus put after the counts alone, and messages do not pile up.
  const QString first = summary_->text().section("｜", 0, 0).trimmed();
  return first.isEmpty() ? QStringLiteral("医保核对") : first;
}

QString VerificationTab::who() const {
  // Empty when the target is no longer in the list or has no name; the messages then go without
  // one.
  const CheckRow* r = row(target_id_);
  return r && !r->name.isEmpty() ? "「" + r->name + "」" : QString();
}

const CheckRow* VerificationTab::row(const QString& id) const {
  // The pointer is good only until rows_ is replaced by a load. Code that waits for an answer or a
  // timer therefore keeps the id and looks the row up again.
  for (const CheckRow& r : rows_)
    if (r.id == id) return &r;
  return nullptr;
}

// The cast is sound because rows_ belongs to this object, which is not const here.
CheckRow* VerificationTab::find_row(const QString& id) { return const_cast<CheckRow*>(row(id)); }

CheckRow* VerificationTab::row_with_id_card(const QString& id_card) {
  // Matches the whole number exactly; if two rows share one, the first is taken.
  for (CheckRow& r : rows_)
    if (r.id_card == id_card) return &r;
  return nullptr;
}

QList<const CheckRow*> VerificationTab::selected_rows() const {
  QList<const CheckRow*> out;
  if (!table_ || !table_->selectionModel()) return out;
  QModelIndexList picked = table_->selectionModel()->selectedRows();
  // Qt does not promise an order for the selected rows. Sorting makes first() the topmost one,
  // which is what the single-person actions use.
  std::sort(picked.begin(), picked.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : picked)
    if (const CheckRow* r = model_->row_at(i.row())) out << r;
  return out;
}

void VerificationTab::select_row(const QString& id) {
  const int at = model_->row_of(id);
  // A row hidden by the filter has no place in the model, and the present selection then stays as
  // it is.
  if (at < 0) return;
  table_->selectionModel()->select(model_->index(at, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->scrollTo(model_->index(at, 0));
}

// ---- the browser --------------------------------------------------------

void VerificationTab::ensure_host(bool quiet, std::function<void(bool)> then) {
  // Runs then exactly once while the tab lives: at once if the host is up, otherwise when its
  // start succeeds or fails. quiet holds back only the warning, not the false result.
  if (host_->alive()) {
    host_->set_visible(isVisible());
    host_->sync_bounds();
    return then(true);
  }
  pane_hint_->setText("正在启动医保内嵌窗口…");
  QPointer<VerificationTab> self(this);
  host_->start(pane_, query_url(), [self, quiet, then](const QString& error) {
    // The tab may be closed during the start; then is not called in that case, which lets callers
    // capture this in it.
    if (!self) return;
    if (error.isEmpty()) {
      self->pane_hint_->setText("医保窗口已附着在右侧（独立进程）\n可在窗口内登录并查询");
      // A start leaves the window visible. If the user has meanwhile gone to another page, this
      // hides it again, so that it does not cover that page.
      self->host_->set_visible(self->isVisible());
      return then(true);
    }
    self->pane_hint_->setText(kPaneHint);
    if (!quiet)
      ui().warning(self, "内嵌失败",
                   "无法启动内嵌医保窗口：" + error + "\n请再试一次，或改用「外开浏览器」。");
    then(false);
  });
}

void VerificationTab::open_site(std::function<void(bool)> then) {
  ensure_host(false, [this, then](bool ok) {
    if (!ok) {
      const QString url = query_url();
      // The system browser is the way out, for https addresses only. The warning appears only if
      // that did not work, but then gets false in either case, since the page there cannot be
      // driven from here.
      if (!is_https_url(url) || !ui().open_url(QUrl(url)))
        ui().warning(this, "提示", "内嵌打开失败，已尝试或请改用「外开浏览器」。");
      if (then) then(false);
      return;
    }
    // A pause between the host being ready and the first navigation; its length is set in pacing.
    QTimer::singleShot(pacing.open_ms, this, [this, then] {
      const QString url = query_url();
      QPointer<VerificationTab> self(this);
      host_->load_url(url, [self, url](const HostAnswer& a) {
        // Only status 400, an address the host refused, is reported here.
        if (self && !a.ok && a.status == 400) ui().warning(self, "打开失败", "只能打开 https 网址：" + url);
      });
      host_->enable_auto_capture(true);
      host_->set_visible(isVisible());
      host_->sync_bounds();
      // Tells that the navigation was asked for, not that the page has loaded; query_person() adds
      // a wait of its own.
      if (then) then(true);
    });
  });
}

void VerificationTab::open_outside() {
  const QString url = query_url().trimmed();
  if (url.isEmpty()) return ui().warning(this, "提示", "网址为空");
  // The address keeps its "#" route; only the secure site goes to the
  // system browser, never through a command interpreter.
  if (!is_https_url(url)) return ui().warning(this, "打开失败", "只能打开 https 网址：" + url);
  if (!ui().open_url(QUrl(url))) ui().warning(this, "打开失败", url);
}

// ---- querying -----------------------------------------------------------

void VerificationTab::query_selected() {
  const QList<const CheckRow*> picked = selected_rows();
  if (picked.isEmpty()) return ui().info(this, "提示", "请先选中一行");
  // Zero counters mark a single query: store_capture() then shows no batch tally and does not go
  // on to another person. Clearing stop_ undoes an earlier stop.
  total_ = done_ = remaining_ = 0;
  stop_ = false;
  const QString id = picked.first()->id;
  // Narrows a selection of several rows to the one being queried, so the list shows who is meant.
  select_row(id);
  query_person(id);
}

void VerificationTab::capture_again() {
  const QList<const CheckRow*> picked = selected_rows();
  // Without a selection the last person queried is used again. The person is sent through the
  // whole query, not only the capture.
  const QString id = picked.isEmpty() ? target_id_ : picked.first()->id;
  if (id.isEmpty() || !row(id)) return ui().info(this, "提示", kPickFirst);
  total_ = done_ = remaining_ = 0;
  stop_ = false;
  query_person(id);
}

void VerificationTab::query_person(const QString& id) {
  const CheckRow* r = row(id);
  if (!r) return;
  if (!r->has_id_card()) {
    remaining_ = 0;
    return ui().warning(this, "提示", "无身份证号");
  }
  // Set before the browser is opened, so that progress messages arriving meanwhile name the right
  // person.
  target_id_ = id;
  if (host_->alive()) return send_query(id);
  open_site([this, id](bool ok) {
    // Looked up again by id: a load may have replaced rows_ while the browser was starting.
    const CheckRow* r = row(id);
    if (!r) return;
    if (!ok) {
      // With no embedded browser the number goes to the clipboard for a query by hand. The batch
      // ends here, as the next person would meet the same failure.
      ui().set_clipboard(r->id_card);
      remaining_ = 0;
      return ui().warning(
          this, "提示",
          QString("内嵌未就绪，已复制身份证：%1 %2\n请先点「打开医保网站」登录后，再点「查询并收录」。")
              .arg(r->name, r->id_card));
    }
    // Gives the site time to build its page before the number is filled in.
    QTimer::singleShot(pacing.query_ms, this, [this, id] { send_query(id); });
  });
}

void VerificationTab::send_query(const QString& id) {
  const CheckRow* r = row(id);
  if (!r) return;
  target_id_ = id;
  host_->enable_auto_capture(true);
  // However the site answers, a batch never waits on one person for ever.
  person_timer_.start(pacing.person_ms);
  QPointer<VerificationTab> self(this);
  host_->query_and_capture(r->id_card, [self, id](const HostAnswer& a) {
    if (!self) return;
    // A failed or refused query is only reported. person_timer_ keeps running, so in a batch this
    // person is later marked as skipped and the next one follows.
    if (!a.ok) return ui().error(self, "查询失败", a.error);
    const QString result = a.json.value("result").toString();
    // The answer says only that the query was set off; the data arrives later as a page message.
    // The waiting text takes the same path as the page's own phases.
    if (result == "ok") return self->show_phase({{"phase", "waiting"}});
    ui().warning(self, "查询失败", query_refusal(result));
  });
}

void VerificationTab::person_timed_out(const QString& id) {
  CheckRow* r = find_row(id);
  if (!r || id != target_id_) return;
  // The row keeps its pending status, so without this set next_pending() would pick the same
  // person again and again.
  skipped_.insert(id);
  r->note = QString("查询超时（%1 秒），已跳过").arg(pacing.person_ms / 1000);
  // Shows the note, and must come before set_summary(), whose text it would overwrite.
  fill_list();
  // A person who timed out uses up a place in the batch without raising done_: a batch of 5 with
  // one timeout brings at most 4 captures.
  if (remaining_ > 0) --remaining_;
  if (remaining_ > 0 && !stop_) {
    set_summary(base() + "｜「" + r->name + "」查询超时，已跳过，继续下一位…");
    QTimer::singleShot(pacing.next_ms, this, [this] { next_pending(false); });
  } else {
    remaining_ = 0;
    set_summary(base() + "｜「" + r->name + "」查询超时，未收录");
  }
}

// ---- the batch ----------------------------------------------------------

void VerificationTab::start_batch() {
  if (rows_.isEmpty()) return ui().info(this, "提示", "请先「加载名单」");
  // Taken before the question is asked, so a change of the box meanwhile does not alter the number
  // the user agrees to.
  const int n = batch_size();
  // Up to 10 starts without asking, in line with the advice shown beside the box.
  if (n <= 10) return begin_batch(n);
  ui().confirm(this, "确认",
               QString("本批将自动查询 %1 人。\n\n一次查询过多容易触发风控导致账号被封，建议每批不超过 10 "
                       "人。\n是否仍要继续？")
                   .arg(n),
               [this, n](bool yes) {
                 if (yes) begin_batch(n);
               });
}

void VerificationTab::begin_batch(int n) {
  save_prefs();
  stop_ = false;
  total_ = n;
  done_ = 0;
  remaining_ = n;
  // Persons skipped in an earlier batch get another chance in this one.
  skipped_.clear();
  set_summary(base() + QString("｜开始自动查询，本批最多 %1 人").arg(n));
  // true marks the first step: if nobody is pending the user gets a message box, whereas later
  // steps only write the summary.
  next_pending(true);
}

void VerificationTab::next_pending(bool first) {
  // This often runs from a timer, so the user may have pressed stop since it was scheduled.
  if (stop_) {
    remaining_ = 0;
    return;
  }
  if (remaining_ <= 0) return;
  const CheckRow* next = nullptr;
  // Goes through all loaded rows in list order, not just the shown ones, so the status filter does
  // not narrow a batch.
  for (const CheckRow& r : rows_)
    if (r.status == kPending && !skipped_.contains(r.id)) {
      next = &r;
      break;
    }
  if (!next) {
    remaining_ = 0;
    if (first) return ui().info(this, "提示", "没有「待查」记录了");
    // Fewer pending persons than asked for is a normal end: a batch of 5 with 2 pending reports
    // the captures actually made.
    return set_summary(base() + QString("｜待查已空，本批实际完成 %1 人").arg(done_));
  }
  const QString id = next->id;
  // A pending row is hidden under the captured filter and select_row() would not find it. Changing
  // the box refills the list through its signal before the next line runs.
  if (status_filter_->currentText() == kCaptured) status_filter_->setCurrentText("全部状态");
  select_row(id);
  query_person(id);
}

void VerificationTab::stop_batch() {
  // Neither the query under way nor its timer is cancelled. A capture that still arrives is stored
  // as usual, and the flag then keeps the next person from being queried.
  stop_ = true;
  remaining_ = 0;
  set_summary(base() + "｜已请求停止（当前人收完后不再下一位）");
}

// ---- page messages ------------------------------------------------------

void VerificationTab::on_page_event(const QJsonValue& event) {
  const QJsonObject e = event.toObject();
  // Anything that is not an object gives an empty type and, like a type not named here, is
  // ignored.
  const QString type = e.value("type").toString();
  if (type == "yibao_auto_status") return show_phase(e);
  if (type == "yibao_capture_bundle") return store_capture(e);
}

void VerificationTab::show_phase(const QJsonObject& event) {
  const QString phase = event.value("phase").toString();
  const QString head = base() + "｜" + who();
  if (phase == "waiting") return set_summary(head + "等待查询结果…");
  if (phase == "insure") return set_summary(head + "收录参保信息…");
  if (phase == "resident_fee") return set_summary(head + "收录居民缴费…");
  if (phase == "national_insure") return set_summary(head + "收录全国参保…");
  if (phase == "done") {
    // The stored capture's summary says more than "done".
    if (std::exchange(just_stored_, false)) return;
    const int tabs = event.value("tabs").toInt();
    QString text = head + (tabs ? QString("收录完成（%1页）").arg(tabs) : QString("收录完成"));
    if (remaining_ > 0) text += QString(" · 本批还剩%1人").arg(remaining_);
    return set_summary(text);
  }
  // A phase without a text of its own still shows that the capture is moving.
  set_summary(head + "自动收录进行中…");
}

void VerificationTab::store_capture(const QJsonObject& bundle) {
  // A scripted query names its person; only a manual press of the site's
  // button is stored for the row chosen here.
  const QString echoed = bundle.value("id_card").toString().trimmed();
  CheckRow* r = nullptr;
  PersonFields fields;
  if (!echoed.isEmpty()) {
    r = row_with_id_card(echoed);
    if (r) {
      fields = {r->id, r->name, r->id_card, r->group_name, r->phone};
    } else {
      // Someone the list does not show now: keep what the store knows.
      fields.id_card = echoed;
      try {
        const PersonDetail d = store_.get_person_by_id_card(echoed);
        fields = {d.person.value("resident_id"), d.person.value("name"), echoed, d.person.value("group_name"),
                  d.person.value("phone")};
      } catch (const StoreError&) {
      }
    }
  } else {
    const QList<const CheckRow*> picked = selected_rows();
    // The topmost selected row wins; without a selection the last target stands in.
    r = find_row(picked.isEmpty() ? target_id_ : picked.first()->id);
    if (!r) return ui().info(this, "提示", kPickFirst);
    if (!r->has_id_card()) return ui().warning(this, "提示", "当前人无身份证号");
    fields = {r->id, r->name, r->id_card, r->group_name, r->phone};
  }
  // Decides whether this capture may touch the timer and end the batch on a failure. A late one
  // for someone else must do neither.
  const bool for_target = r && r->id == target_id_;

  CaptureResult saved;
  try {
    saved = store_.save_capture_bundle(fields, bundle.value("pages").toObject());
  } catch (const StoreError& e) {
    if (for_target) remaining_ = 0;
    return ui().error(this, "收录失败", e.text());
  }
  // Stopped only after the save has succeeded; until then the capture does not count as the
  // person's result.
  if (for_target) person_timer_.stop();
  just_stored_ = true;

  const QString id = r ? r->id : QString();
  if (r) {
    try {
      bool found = false;
      // Reads the row's state back from the store, so the list shows what was really saved. The
      // search may return more than one person, hence the exact comparison.
      for (const PersonSummary& p : store_.list_persons(fields.id_card))
        if (p.id_card == fields.id_card) {
          r->take_store(&p);
          found = true;
        }
      // Leads into the handler below, so that a person not found and a failed read end alike: the
      // row is marked as captured with the id the save returned.
      if (!found) throw StoreError("");
    } catch (const StoreError&) {
      r->status = kCaptured;
      r->db_person_id = saved.person_id;
    }
  }
  save_prefs();
  fill_list();
  // Refilling may have dropped the row from view, for instance under the pending filter;
  // select_row() then does nothing.
  if (!id.isEmpty()) select_row(id);
  if (!for_target && !echoed.isEmpty()) return;  // a late capture of someone else: stored, nothing more

  // For the third capture of a batch of 5, done_ goes to 3 and remaining_ from 3 to 2, so the tip
  // reads 本批 3/5 and the next person is scheduled.
  ++done_;
  if (remaining_ > 0) --remaining_;
  // A kind of page without an entry in the result reads as 0.
  const int c1 = saved.counts.value("insure"), c2 = saved.counts.value("resident_fee"),
            c3 = saved.counts.value("national_insure");
  const QString tip = total_ > 0 ? QString(" · 本批 %1/%2").arg(done_).arg(total_) : QString();
  if (remaining_ > 0 && !stop_) {
    set_summary(base() + QString("｜已收录「%1」参保%2·缴费%3·全国%4%5，继续下一位…")
                             .arg(fields.name)
                             .arg(c1)
                             .arg(c2)
                             .arg(c3)
                             .arg(tip));
    // The pause spaces the queries out; next_pending() checks stop_ again when it ends.
    QTimer::singleShot(pacing.next_ms, this, [this] { next_pending(false); });
    return;
  }
  remaining_ = 0;
  // A stop takes precedence over the end of a batch; the last text is for a single query, where
  // total_ is 0.
  const QString more = stop_ ? "（已停止）" : total_ > 0 ? "（本批完成）" : "（停住）";
  set_summary(base() + QString("｜已收录「%1」参保%2行·缴费%3行·全国%4行%5%6")
                           .arg(fields.name)
                           .arg(c1)
                           .arg(c2)
                           .arg(c3)
                           .arg(more, tip));
}

// ---- copy, export, detail -----------------------------------------------

void VerificationTab::copy_id_card() {
  const QList<const CheckRow*> picked = selected_rows();
  if (picked.isEmpty()) return ui().info(this, "提示", "请先选中一行");
  // A person without a number is copied by name instead.
  const QString value = !picked.first()->id_card.isEmpty() ? picked.first()->id_card : picked.first()->name;
  if (value.isEmpty()) return ui().info(this, "提示", "无身份证/姓名可复制");
  if (!ui().set_clipboard(value)) return ui().warning(this, "失败", "无法写入剪贴板");
  ui().info(this, "已复制", value);
}

void VerificationTab::export_selected() {
  const QList<const CheckRow*> picked = selected_rows();
  if (picked.isEmpty()) return ui().info(this, "提示", "请先勾选/选中要导出的人员");
  QList<qint64> ids;
  for (const CheckRow* r : picked) {
    qint64 id = r->db_person_id;
    // A zero id means that the row knows of no stored person. The store is then asked by number,
    // as it may hold one all the same.
    if (!id && r->has_id_card()) {
      try {
        const PersonDetail d = store_.get_person_by_id_card(r->id_card);
        if (d.found) id = d.person.value("id").toLongLong();
      } catch (const StoreError&) {
      }
    }
    // Two selected rows may lead to the same stored person, who is exported once. Rows without
    // stored data are left out, and a message appears only when none remain.
    if (id && !ids.contains(id)) ids << id;
  }
  if (ids.isEmpty()) return ui().info(this, "提示", "选中人员尚无收录数据，请先查询收录后再导出");
  show_export_dialog(this, store_, ids);
}

void VerificationTab::open_detail() {
  const QList<const CheckRow*> picked = selected_rows();
  if (picked.isEmpty()) return ui().info(this, "提示", "请先选中一行");
  // Uses the topmost selected row, also when several are selected or the call comes from a double
  // click.
  show_capture_detail(this, store_, picked.first()->id_card, picked.first()->name);
}

client::Page* make_yibao_check_page(const client::PageContext& context) {
  // The host is created without a parent, since the tab adopts it. No browser process runs until
  // the tab first calls start().
  return new VerificationTab(context.ws, new HostProcess(), CaptureStore(), context.parent);
}

}  // namespace tamsu::insurance
