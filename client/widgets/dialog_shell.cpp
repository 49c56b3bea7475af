/*
 * Builds modal dialogs with a title, a scrolling body and a fixed footer, and supplies the fields,
 * number readers and send helpers used in them. A size text is parsed and given a minimum, then
 * capped by the main page and the screen before the window is placed. The footer is found again by
 * its object name, which is how a primary button reaches it from another widget of the dialog.
 * Shells delete themselves on close, so their pointers must not be used after that.
 */
#include "client/widgets/dialog_shell.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/input_habits.h"
#include "client/widgets/record_form.h"
#include "client/widgets/screen_fit.h"

namespace tamsu::client {

namespace {

// Fits the primary button exactly: its height of 40 plus the footer's margins of 12 above and
// below. Change the three together.
constexpr int kFooterHeight = 64;
// Set on the footer and searched for by primary_button, so no other widget in a dialog should
// carry it.
constexpr const char* kFooterName = "dialog_footer";

// What a dialog may take of the screen it opens on: the part the task
// bars leave.
QSize screen_size_of(QWidget* main) { return screen_room(main).size(); }

QPoint screen_origin_of(QWidget* main) { return screen_room(main).topLeft(); }

}  // namespace

QSize parse_dialog_size(const QString& text) {
  QString t = text;
  t.remove(QRegularExpression("\\s"));
  const QStringList parts = t.toLower().split('x');
  // Text such as "520" or "1x2x3" falls back to the default as a whole; half a size is not kept.
  if (parts.size() != 2) return {520, 680};
  bool ok_w = false, ok_h = false;
  const int w = parts[0].toInt(&ok_w);
  const int h = parts[1].toInt(&ok_h);
  if (!ok_w || !ok_h) return {520, 680};
  return {w, h};
}

// For example 520x680 may shrink to 360x480 and 800x400 to 640x400. A preferred height below 360
// is raised to 360, so there the minimum exceeds the wish.
QSize dialog_min_size(const QSize& prefer) {
  const int w = std::min(prefer.width() < 560 ? 360 : 640, prefer.width());
  const int h = prefer.height() < 480 ? std::max(prefer.height(), 360) : std::min(480, prefer.height());
  return {w, h};
}

// Example: 520x680 with a minimum of 360x480, a page of 1000x700 and a screen of 1366x768. The
// page caps the height at 644, the screen would allow 696, and the result is 520x644.
QSize fit_dialog_size(const QSize& prefer, const QSize& screen, const QSize& main_size, const QSize& min) {
  int pw = prefer.width();
  int ph = prefer.height();
  // A dialog never outgrows the page it belongs to, once that page has a
  // real size (a window still being laid out reports a tiny one).
  if (main_size.width() >= 600 && main_size.height() >= 400) {
    pw = std::min(pw, static_cast<int>(main_size.width() * 0.94));
    ph = std::min(ph, static_cast<int>(main_size.height() * 0.92));
  }
  // The 48 and 72 pixels leave a margin around the dialog, but the minimum wins over that margin
  // on a small screen.
  const int max_w = std::max(min.width(), screen.width() - 48);
  const int max_h = std::max(min.height(), screen.height() - 72);
  return {std::max(min.width(), std::min(pw, max_w)), std::max(min.height(), std::min(ph, max_h))};
}

// A 520x644 dialog on a 1366x768 screen goes to x 423 and y 52. The result is relative to the
// screen's own corner and is never negative.
QPoint fit_dialog_position(const QSize& size, const QSize& screen) {
  return {std::max(0, (screen.width() - size.width()) / 2),
          std::max(0, (screen.height() - size.height()) / 2 - 10)};
}

QSize fit_dialog_geometry(QWidget* win, QWidget* main, int prefer_w, int prefer_h, int min_w, int min_h) {
  const QSize screen = screen_size_of(main);
  const QSize main_size = main ? main->size() : QSize();
  // However large its minimum, a dialog never outgrows the screen.
  const QSize size =
      fit_dialog_size({prefer_w, prefer_h}, screen, main_size, {min_w, min_h}).boundedTo(screen);
  // The minimum is lowered along with the size; otherwise Qt would enlarge the window again,
  // beyond the screen.
  win->setMinimumSize(std::min(min_w, size.width()), std::min(min_h, size.height()));
  win->resize(size);
  // move takes desktop coordinates, so the origin is added to land on the right monitor and clear
  // of the task bars.
  win->move(screen_origin_of(main) + fit_dialog_position(size, screen));
  return size;
}

namespace {

// A shell owned by `parent` and fitted to `main`.
DialogShell make_dialog_shell(QWidget* parent, QWidget* main, const QString& title, const QString& size,
                              bool fit) {
  DialogShell shell;
  auto* win = new QDialog(parent);
  shell.win = win;
  // Closing frees the window with its children, so the pointers in the returned shell are valid
  // only until then.
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setWindowModality(Qt::ApplicationModal);
  win->setWindowTitle(title);
  win->setObjectName("dialog_shell");
  // Selecting by object name keeps the background from spreading to child widgets and to dialogs
  // opened over this one.
  win->setStyleSheet(QStringLiteral("QDialog#dialog_shell{background:%1;}").arg(C("bg")));
  install_dialog_habits(win);

  auto* outer = new QVBoxLayout(win);
  outer->setContentsMargins(14, 14, 14, 14);
  auto* card = new QFrame(win);
  shell.card = card;
  card->setObjectName("dialog_card");
  card->setStyleSheet(
      QStringLiteral("QFrame#dialog_card{background:%1;border:1px solid %2;border-radius:14px;}")
          .arg(C("panel"), C("line")));
  outer->addWidget(card);

  auto* card_layout = new QVBoxLayout(card);
  // One pixel on each side keeps the contents from covering the card's border.
  card_layout->setContentsMargins(1, 1, 1, 1);
  card_layout->setSpacing(0);
  auto* heading = new QLabel(title, card);
  heading->setObjectName("dialog_title");
  heading->setFont(font_ui(16, true));
  heading->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("ink")));
  heading->setContentsMargins(18, 14, 18, 6);
  card_layout->addWidget(heading);

  auto* scroll = new QScrollArea(card);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet("QScrollArea{background:transparent;}");
  auto* body = new QWidget;
  body->setObjectName("dialog_body");
  body->setStyleSheet(QStringLiteral("QWidget#dialog_body{background:%1;}").arg(C("panel")));
  shell.body = body;
  shell.layout = new QVBoxLayout(body);
  shell.layout->setContentsMargins(8, 0, 8, 8);
  shell.layout->setSpacing(0);
  // Without this a form with few fields would have them spread over the full height.
  shell.layout->setAlignment(Qt::AlignTop);
  // The layout has to be in place before this call, or Qt would not show the body. The scroll area
  // then owns the body, which was made without a parent.
  scroll->setWidget(body);
  card_layout->addWidget(scroll, 1);

  auto* footer = new QWidget(card);
  footer->setObjectName(kFooterName);
  footer->setFixedHeight(kFooterHeight);
  auto* footer_layout = new QVBoxLayout(footer);
  footer_layout->setContentsMargins(18, 12, 18, 12);
  shell.footer = footer;
  card_layout->addWidget(footer);

  const QSize prefer = parse_dialog_size(size);
  const QSize min = dialog_min_size(prefer);
  if (fit) {
    fit_dialog_geometry(win, main, prefer.width(), prefer.height(), min.width(), min.height());
  } else {
    // Without fitting, the main page sets no cap and the position is left to Qt; only the screen
    // limits the size.
    const QSize room = screen_size_of(main);
    win->resize(prefer.boundedTo(room));
    win->setMinimumSize(min.boundedTo(room));
  }
  return shell;
}

}  // namespace

DialogShell dialog_shell(Workspace& ws, const QString& title, const QString& size, bool fit) {
  return make_dialog_shell(ws.main_widget(), ws.main_widget(), title, size, fit);
}

DialogShell dialog_shell_over(QWidget* over, const QString& title, const QString& size) {
  QWidget* win = over ? over->window() : nullptr;
  // Sized against the main page the opener belongs to, not the opener.
  QWidget* main = win && win->parentWidget() ? win->parentWidget()->window() : win;
  return make_dialog_shell(win, main, title, size, true);
}

// The label has no parent yet; adding it to a layout installed on a widget gives it one.
QLabel* field_label(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(font_ui(12));
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("ink2")));
  label->setContentsMargins(10, 8, 0, 2);
  return label;
}

QLabel* section_heading(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(font_ui(13, true));
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("accent")));
  label->setContentsMargins(10, 14, 0, 2);
  return label;
}

// The key becomes the object name, by which the entry can be found later. The width is a maximum,
// so the entry can shrink in a narrow dialog.
QLineEdit* add_entry(QVBoxLayout* layout, const QString& label, const QString& key, int width) {
  layout->addWidget(field_label(label));
  auto* entry = new QLineEdit;
  entry->setObjectName(key);
  entry->setFixedHeight(34);
  entry->setMaximumWidth(width);
  entry->setFont(font_ui(12));
  entry->setStyleSheet(entry_style());
  layout->addWidget(entry);
  return entry;
}

QComboBox* add_choice(QVBoxLayout* layout, const QString& label, const QString& key, const QStringList& items,
                      int width) {
  layout->addWidget(field_label(label));
  auto* choice = new QComboBox;
  choice->setObjectName(key);
  choice->addItems(items);
  choice->setFixedHeight(34);
  choice->setMaximumWidth(width);
  choice->setFont(font_ui(12));
  choice->setStyleSheet(entry_style());
  layout->addWidget(choice);
  return choice;
}

QComboBox* add_editable_choice(QVBoxLayout* layout, const QString& label, const QString& key,
                               const QStringList& items, int width) {
  QComboBox* choice = add_choice(layout, label, key, items, width);
  // Must come before lineEdit() is used, since a fixed choice has no line edit and returns null.
  choice->setEditable(true);
  // A typed value stays typed; it never joins the options.
  choice->setInsertPolicy(QComboBox::NoInsert);
  choice->lineEdit()->setObjectName(key);
  // Adding the items selected the first one, so the selection and then the text are cleared to
  // start empty.
  choice->setCurrentIndex(-1);
  choice->setEditText({});
  return choice;
}

void show_choice_value(QComboBox* choice, const QString& value) {
  if (choice->isEditable()) {
    choice->setEditText(value);
    return;
  }
  // A stored value that is not offered goes in at the top, as selecting it would otherwise fail
  // and leave the choice blank. Matching is exact, including letter case.
  if (choice->findText(value) < 0) choice->insertItem(0, value);
  choice->setCurrentIndex(choice->findText(value));
}

// The entry needs its object name before this call, because the line's name is copied from it. The
// rule must be callable, as it runs at once.
QLabel* add_field_warning(QVBoxLayout* layout, QLineEdit* entry, FieldRule rule) {
  auto* line = new QLabel;
  line->setObjectName(entry->objectName() + "_warning");
  line->setWordWrap(true);
  line->setFont(font_ui(11));
  line->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("danger")));
  line->setContentsMargins(10, 2, 0, 0);
  line->hide();
  layout->addWidget(line);
  const auto check = [line, entry, rule = std::move(rule)] {
    const QString warning = rule(entry->text());
    line->setText(warning);
    line->setVisible(!warning.isEmpty());
  };
  // Using the line as context ends the connection when the line is deleted.
  QObject::connect(entry, &QLineEdit::textChanged, line, check);
  // Text already in the entry sends no change signal, so it is checked here once.
  check();
  return line;
}

QPushButton* primary_button(QWidget* parent, const QString& text, std::function<void()> command) {
  // The search covers the whole window, so a widget deep in the body still leads to the footer.
  QWidget* footer =
      parent->objectName() == kFooterName ? parent : parent->window()->findChild<QWidget*>(kFooterName);
  QWidget* holder = footer ? footer : parent;
  auto* button = new QPushButton(text, holder);
  button->setObjectName("primary_button");
  button->setFixedHeight(40);
  button->setFont(font_ui(13, true));
  button->setStyleSheet(primary_button_style());
  button->setCursor(Qt::PointingHandCursor);
  // Calling an empty std::function throws, so a button without a command is left unconnected.
  if (command)
    QObject::connect(button, &QPushButton::clicked, button, [command = std::move(command)] { command(); });
  if (holder->layout()) holder->layout()->addWidget(button);
  return button;
}

std::optional<qint64> read_whole(const QString& text) {
  bool ok = false;
  // " 42 " reads as 42, while "12.0", "1,000" and numbers beyond 64 bits give nothing.
  const qint64 v = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<double> read_decimal(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString value_text(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Double: {
      const double d = v.toDouble();
      // 1200.0 becomes "1200" and 2.5 stays "2.5". The bound keeps the cast within range and the
      // number exactly representable.
      if (std::floor(d) == d && std::fabs(d) < 1e15) return QString::number(static_cast<qint64>(d));
      // Fifteen digits hide binary rounding, so the sum of 0.1 and 0.2 shows as "0.3".
      return QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool:
      return v.toBool() ? "true" : "false";
    default:
      return {};
  }
}

void send_and_close(QDialog* win, QPushButton* button, const DialogSend& send, std::function<void()> after) {
  // Disabled before sending so that a second click cannot send the request twice; only a refusal
  // enables it again.
  button->setEnabled(false);
  // The callback uses win and button unchecked, so it must not run once the dialog is gone. That
  // is why win is passed as the context.
  send(win, [win, button, after = std::move(after)](const ApiResult& r) {
    if (!r.ok) {
      button->setEnabled(true);
      ui().error(win, "失败", r.error);
      return;
    }
    // The dialog closes before after runs, so a page refreshed or a dialog opened there is not
    // blocked by this modal one.
    win->close();
    if (after) after();
  });
}

QDialog* simple_form(Workspace& ws, const QString& title, const QList<QPair<QString, QString>>& fields,
                     FormSubmit submit, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, title, "480x460");
  QList<FormField> entries;
  // Entries keep the order of the given pairs, and each key names its value in the body handed to
  // submit.
  for (const auto& [key, label] : fields) entries.append({.label = label, .key = key});
  auto* form = new RecordForm(shell, entries);
  form->say_in_box(true);
  QDialog* win = shell.win;
  // Both functions are moved into the form because the dialog is shown without blocking and
  // outlives this call.
  form->add_submit("保存", std::move(submit), [win, after = std::move(after)](const ApiResult&) {
    win->close();
    if (after) after();
  });
  win->show();
  return win;
}

}  // namespace tamsu::client
