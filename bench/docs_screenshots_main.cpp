// The README's pictures of the documents tab: the main window on "文书" with
// a residence certificate filled in from a picked resident
// (docs_issue.png), and the printed certificate with its seal as the
// browser shows it (docs_certificate.png). The printed page is drawn by Qt WebEngine, so run
// it on a display (docs/screenshots/make.sh uses Xvfb).
// Usage: tamsu-docs-screenshots BASE_URL ADMIN_PASSWORD OUT_DIR
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtMath>
#include <cstdio>

#include "bench/client_bench_support.h"
#include "client/app/app_window.h"
#include "client/app/login_page.h"
#include "client/app/main_page.h"
#include "client/core/palette.h"
#include "client/core/themes.h"
#include "client/pages/docs/docs_page.h"
#include "client/pages/docs/docs_print.h"

using namespace tamsu::client;

namespace {

// A round red seal: the committee's name along the top, a star in the middle.
QImage seal_image(const QString& name) {
  // The ring's radius of 166 plus half its 12-pixel pen reaches 172 from the centre at 180, which
  // leaves 8 pixels clear at the edge.
  QImage img(360, 360, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor red(200, 30, 36);
  p.setPen(QPen(red, 12));
  p.drawEllipse(QPointF(180, 180), 166, 166);
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    // Ten points 36 degrees apart, alternating between radius 64 and 26, make the five-pointed
    // star. y grows downwards, so the start at -90 degrees is the top point, (180, 116).
    const double r = i % 2 ? 26 : 64, a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(180 + r * std::cos(a), 180 + r * std::sin(a));
    i ? star.lineTo(pt) : star.moveTo(pt);
  }
  star.closeSubpath();
  p.fillPath(star, red);
  QFont f(ui_font_family());
  f.setPixelSize(40);
  f.setBold(true);
  p.setFont(f);
  p.setPen(red);
  const int n = name.size();
  const double sweep = 1.4 * M_PI;
  for (int i = 0; i < n; ++i) {
    // Puts each character in the middle of an equal share of a 252-degree arc centred on the top.
    // Eight characters get 31.5 degrees each, from -200.25 to 20.25 degrees. An empty name skips
    // the loop, so nothing is divided by zero.
    const double a = -M_PI / 2 - sweep / 2 + sweep * (i + 0.5) / n;
    p.save();
    p.translate(180 + 126 * std::cos(a), 180 + 126 * std::sin(a));
    // Turns the character so that its foot points at the centre; at the top, -90 degrees, the turn
    // is 0 and it stands upright.
    p.rotate(qRadiansToDegrees(a) + 90);
    p.drawText(QRectF(-24, -24, 48, 48), Qt::AlignCenter, name.mid(i, 1));
    p.restore();
  }
  f.setPixelSize(30);
  p.setFont(f);
  p.drawText(QRectF(80, 250, 200, 40), Qt::AlignCenter, "证明专用章");
  return img;
}

// Makes an asynchronous api() request look synchronous: send starts it with the callback given,
// and the event loop runs until the answer is in. After 30 seconds without one, the result is a
// default-constructed ApiResult.
ApiResult call(const std::function<void(ApiCallback)>& send) {
  ApiResult out;
  bool done = false;
  send([&](const ApiResult& r) {
    out = r;
    done = true;
  });
  wait_for([&] { return done; }, 30000);
  return out;
}

// Copies pixels from the screen instead of rendering the widget, so w must be visible, uncovered
// and already painted. The frame geometry takes in the window's decorations, if it has them.
bool grab(QWidget* w, const QString& path) {
  const QRect r = w->frameGeometry();
  QScreen* screen = QGuiApplication::primaryScreen();
  const bool ok = screen && screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD OUT_DIR\n", argv[0]);
    return 2;
  }
  QTemporaryDir home;
  // Set before QApplication exists, so that data and settings looked up from here on land in the
  // temporary directory, which is removed when main returns.
  setenv("XDG_DATA_HOME", QDir(home.path()).filePath("local").toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("roaming").toUtf8().constData(), 1);
  QApplication app(argc, argv);
  PrintingUi printing;
  apply_theme_to(palette(), "yinxin");
  setvbuf(stdout, nullptr, _IONBF, 0);
  const QDir out(argv[3]);
  QDir().mkpath(out.path());

  // The village's name and its seal, as an office sets them up once.
  if (!sign_in_admin(argv[1], argv[2])) return 1;
  call([](ApiCallback done) { api().put("/api/org", {{"village_name", "塔穗村"}}, qApp, std::move(done)); });
  const QString seal_path = QDir(home.path()).filePath("seal.png");
  seal_image("塔穗村村民委员会").save(seal_path);
  const ApiResult sealed = call([&](ApiCallback done) {
    api().post_multipart("/api/portal/docs/seal", {{"enabled", "1"}}, seal_path, qApp, std::move(done),
                         "file", "image/png");
  });
  // Reported but not fatal: the pictures are still taken.
  if (!sealed.ok) std::fprintf(stderr, "seal upload: %s\n", qPrintable(sealed.error));

  AppWindow window;
  window.setGeometry(0, 0, 1366, 768);
  window.show();
  LoginPage* login = window.login_page();
  login->set_mode(true);
  // The fields are found by object name, so renaming them in the login page breaks this lookup.
  login->findChild<QLineEdit*>("ServiceAddress")->setText(argv[1]);
  login->findChild<QLineEdit*>("Password")->setText(argv[2]);
  login->submit();
  // submit() does not wait for the answer; the main page appearing is the sign that the login went
  // through.
  if (!wait_for([&] { return window.main_page() != nullptr; }, 30000)) return 1;
  window.setGeometry(0, 0, 1366, 768);
  MainPage* main = window.main_page();

  // A head of household of the registry, with a house.
  const ApiResult found = call([](ApiCallback done) {
    api().get("/api/residents", {{"relation", "户主"}, {"page_size", "20"}, {"online", "true"}}, qApp,
              std::move(done));
  });
  QJsonObject person;
  // No break, so the last of up to 20 heads of household with an address is used.
  for (const auto& v : found.items())
    if (!v.toObject().value("house_address").toString().isEmpty()) person = v.toObject();
  const ApiResult full = call([&](ApiCallback done) {
    api().get("/api/residents/" + QString::number(person.value("id").toInteger()), {{"online", "true"}}, qApp,
              std::move(done));
  });
  // Replaces the list row with the single record; if that request fails, the row is used as it is.
  if (full.ok) person = full.object().value("item").toObject();

  main->show_kind("docs");
  auto* page = qobject_cast<DocsPage*>(main->page("docs"));
  // The form must exist before apply_resident() can fill it, so this waits for the templates and
  // for the name field.
  if (!page || !wait_for([&] { return !page->templates().isEmpty() && page->field_widget("name"); }, 30000))
    return 1;
  page->apply_resident(person);
  if (auto* purpose = qobject_cast<QLineEdit*>(page->field_widget("purpose")))
    purpose->setText("办理城乡居民医疗保险");
  // The outcome is not checked: without the uploaded text the picture is taken anyway after 5
  // seconds.
  wait_for([&] { return page->seal_text().contains("已上传"); }, 5000);
  pump(600);
  bool ok = grab(&window, out.filePath("docs_issue.png"));

  // Issued as the page sends it.
  QJsonObject fields;
  // Read back from the form, so the issued certificate carries what the first picture shows. Keys
  // without a line edit are left out.
  for (const char* key : {"name", "id_card", "address", "purpose"})
    if (auto* e = qobject_cast<QLineEdit*>(page->field_widget(key))) fields[key] = e->text();
  const ApiResult issued = call([&](ApiCallback done) {
    api().post("/api/portal/docs/issue",
               {{"template_key", "reside"},
                {"fields", fields},
                {"resident_id", person.value("id")},
                {"use_seal", true}},
               qApp, std::move(done));
  });
  if (!issued.ok) {
    std::fprintf(stderr, "issue: %s\n", qPrintable(issued.error));
    return 1;
  }
  // The printed page as the browser shows it, about A4 at 96 dpi.
  const ApiResult doc = call([&](ApiCallback done) {
    api().get("/api/portal/docs/" + QString::number(issued.object().value("id").toInteger()), {}, qApp,
              std::move(done));
  });
  QWebEngineView view;
  // A4 is 210 mm wide, and 210 / 25.4 * 96 is about 794 pixels.
  view.setGeometry(0, 0, 794, 1000);
  bool loaded = false;
  // Connected before setHtml(), so the end of the load cannot be missed.
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
  view.setHtml(document_print_html(doc.object()), QUrl("file:///"));
  view.show();
  view.raise();
  wait_for([&] { return loaded; }, 30000);
  // A finished load does not mean the page is on the screen yet, and grab() copies the screen, so
  // the loop runs on for a moment.
  pump(1500);
  // With &= the second picture is taken even if the first failed, and either failure makes the
  // exit code 1.
  ok &= grab(&view, out.filePath("docs_certificate.png"));
  return ok ? 0 : 1;
}
