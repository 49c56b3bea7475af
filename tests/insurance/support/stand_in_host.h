// An in-process stand-in for the browser host: it records what the tab
// asks, answers queries and, unless told to hold, plays back what the page
// would post for the person queried (status phases, the capture bundle
// naming that person, "done").
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include "insurance/browser_host.h"

namespace tamsu::testing {

class StandInHost final : public insurance::BrowserHost {
 public:
  // What the site shows per identity number (pages keyed as in a bundle).
  QMap<QString, QJsonObject> people;
  QString start_error;  // non-empty: start fails with it
  bool hold = false;    // queries answer "ok" but nothing is posted until play()
  QString result = "ok";
  QStringList queries;
  QStringList loaded_urls;
  int starts = 0;
  bool visible = false;

  void start(QWidget*, const QString&, std::function<void(const QString&)> done) override {
    ++starts;
    QTimer::singleShot(0, this, [this, done] {
      alive_ = start_error.isEmpty();
      done(start_error);
    });
  }
  bool alive() const override { return alive_; }
  void sync_bounds() override {}
  void set_visible(bool v) override { visible = v; }
  void load_url(const QString& url, insurance::HostDone done) override {
    loaded_urls << url;
    answer(done, {});
  }
  void enable_auto_capture(bool) override {}
  void trigger_full_auto_record(insurance::HostDone done) override { answer(done, {{"result", "ok"}}); }
  void query_and_capture(const QString& id_card, insurance::HostDone done) override {
    queries << id_card;
    answer(done, {{"result", result}});
    if (result == "ok" && !hold) QTimer::singleShot(5, this, [this, id_card] { play(id_card); });
  }
  void get_page_capture(int, insurance::HostDone done) override { answer(done, {{"text", ""}}); }
  void shutdown() override { alive_ = false; }

  // What the page posts after a query of `id_card` (or a manual query when
  // `id_card` is empty and `pages_of` names whose pages the site shows).
  void play(const QString& id_card, const QString& pages_of = {}) {
    const QJsonObject pages = people.value(id_card.isEmpty() ? pages_of : id_card);
    emit page_event(QJsonObject{{"type", "yibao_auto_status"}, {"phase", "waiting"}});
    emit page_event(QJsonObject{{"type", "yibao_auto_status"}, {"phase", "insure"}});
    QJsonObject bundle{{"type", "yibao_capture_bundle"},
                       {"reason", id_card.isEmpty() ? "query_click" : "query_auto"},
                       {"pages", pages},
                       {"url", "https://example.org/"},
                       {"ts", 1.7e12}};
    if (!id_card.isEmpty()) bundle.insert("id_card", id_card);
    emit page_event(bundle);
    int tabs = 0;
    for (const QString& k : pages.keys()) tabs += !pages.value(k).toArray().isEmpty();
    emit page_event(QJsonObject{{"type", "yibao_auto_status"}, {"phase", "done"}, {"tabs", tabs}});
  }

 private:
  void answer(const insurance::HostDone& done, QJsonObject json) {
    QTimer::singleShot(0, this, [this, done, json]() mutable {
      insurance::HostAnswer a;
      a.ok = alive_;
      a.error = alive_ ? QString() : QString(insurance::kHostNotRunning);
      json.insert("ok", alive_);
      a.json = json;
      a.status = 200;
      done(a);
    });
  }
  bool alive_ = false;
};

}  // namespace tamsu::testing
