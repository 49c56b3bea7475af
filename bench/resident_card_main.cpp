// The resident card of the desktop client against a township-sized service:
// a household grown to 21 living members, so that its head's card shows 20
// relatives and 20 member cards. Prints how long the card takes to complete
// after its answers have arrived, and the longest stretch the event loop
// was held while it opened; the household's dossier for comparison.
// Usage: tamsu-card-bench BASE_URL ADMIN_PASSWORD
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/core/api.h"
#include "client/pages/household/household_dossier.h"
#include "client/pages/household/person_card.h"
#include "client/pages/household/resident_card.h"

using namespace tamsu::client;

namespace {

// Seeds the service through its own API, then opens and closes two kinds of window in turn, timing
// each one. grown_household() finishes its requests before the main page is built, so seeding
// never enters the figures. main() then runs kRuns rounds, the card first and the dossier second,
// collecting one sample per round in each vector and printing the medians and maxima at the end.
// The members it adds stay in the service's data, so a later run may start from a larger
// household.
constexpr int kRelatives = 20;
constexpr int kRuns = 7;

// Turns an asynchronous request into a blocking step: send starts it with a callback that copies
// the answer out and sets done, and wait_for holds the caller for up to 60 s until that flag is
// seen.
ApiResult call(const std::function<void(ApiCallback)>& send) {
  ApiResult out;
  bool done = false;
  send([&](const ApiResult& r) {
    out = r;
    done = true;
  });
  wait_for([&] { return done; }, 60000);
  return out;
}

ApiResult get(const QString& path, const Params& params = {}) {
  return call([&](ApiCallback cb) { api().get(path, params, qApp, std::move(cb)); });
}

qint64 id_of(const QJsonValue& v) { return v.toObject().value("id").toVariant().toLongLong(); }

// The head of the township's largest household on the first page, and the
// household, grown until the head has kRelatives relatives.
std::pair<qint64, qint64> grown_household() {
  const ApiResult list = get("/api/households", {{"page_size", "200"}});
  qint64 hid = 0;
  // Starting below zero lets a household with a count of 0 still be chosen; the strict comparison
  // keeps the first of equals.
  int most = -1;
  for (const auto& v : list.items()) {
    const int n = v.toObject().value("member_count").toInt();
    if (n > most) {
      most = n;
      hid = id_of(v);
    }
  }
  // A zero pair means failure; main() tests only the head.
  if (hid <= 0) return {0, 0};
  const QString dossier_path = "/api/households/" + QString::number(hid) + "/dossier";
  qint64 head = 0;
  for (const auto& m : get(dossier_path).object().value("members").toArray())
    if (m.toObject().value("relation").toString() == "户主") head = id_of(m);
  if (head <= 0) return {0, 0};
  const QString family_path = "/api/residents/" + QString::number(head) + "/family";
  int relatives = get(family_path).object().value("total_linked").toInt();
  // Children and grandchildren, inferred from their relation to the head.
  static const char* kRelations[] = {"子", "女", "孙子", "孙女"};
  // The count comes back from the service, so the cap of 60 ends the loop even if added members do
  // not raise it. With 5 relatives at the start and each addition counted, it stops after 15.
  for (int i = 0; relatives < kRelatives && i < 60; ++i) {
    const QJsonObject body{{"name", QString("加员%1").arg(i)},
                           {"household_id", hid},
                           {"relation", kRelations[i % 4]},
                           {"gender", i % 2 ? "女" : "男"}};
    const ApiResult r =
        call([&](ApiCallback cb) { api().post("/api/residents", body, qApp, std::move(cb)); });
    if (!r.ok) {
      std::fprintf(stderr, "adding a member failed: %s\n", qPrintable(r.error));
      return {0, 0};
    }
    relatives = get(family_path).object().value("total_linked").toInt();
  }
  return {head, hid};
}

}  // namespace

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv)) return 2;
  QApplication app(argc, argv);
  PrintingUi printing;
  const auto signed_in = sign_in_admin(argv[1], argv[2]);
  if (!signed_in) return 1;
  const QJsonObject& login = *signed_in;

  const auto [head, hid] = grown_household();
  if (head <= 0) {
    std::fprintf(stderr, "no household to open\n");
    return 1;
  }
  MainPage page(SignedInUser::from_login_answer(login), {});
  page.resize(1366, 768);
  page.show();
  pump(200);

  StallMeter meter;
  std::vector<double> answers_ms, built_ms, stall_ms, dossier_ms, dossier_stall_ms;
  int relatives = 0, member_cards = 0;
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer t;
    // Started before the card is created, so its construction is part of the measured time.
    t.start();
    meter.start();
    ResidentCard* card = show_resident_card(page, head);
    card->window()->resize(card_window_size(page.size()));
    double answered = -1;
    QObject::connect(card, &ResidentCard::answers_arrived, [&] { answered = t.nsecsElapsed() / 1e6; });
    if (!wait_for([&] { return card->settled(); }, 30000)) {
      std::fprintf(stderr, "the card did not complete\n");
      return 1;
    }
    const double settled = t.nsecsElapsed() / 1e6;
    stall_ms.push_back(meter.stop_ms());
    answers_ms.push_back(answered);
    // Leaves out the wait for the service: answers at 40 ms and completion at 190 ms give 150 ms.
    built_ms.push_back(settled - answered);
    // Reset in every round, so the printed counts are those of the last run.
    relatives = 0;
    for (QWidget* c : card->chunks()) relatives += c->objectName() == "chunk_relative";
    member_cards = 0;
    for (auto* grid : card->window()->findChildren<PersonGrid*>()) member_cards += grid->card_count();
    card->window()->close();
    pump(100);

    t.restart();
    meter.start();
    HouseholdDossier* d = show_household_dossier(page, hid, head);
    d->window()->resize(card_window_size(page.size()));
    if (!wait_for([&] { return d->settled(); }, 30000)) {
      std::fprintf(stderr, "the dossier did not complete\n");
      return 1;
    }
    // Unlike built_ms, this includes the wait for the service's answers.
    dossier_ms.push_back(t.nsecsElapsed() / 1e6);
    dossier_stall_ms.push_back(meter.stop_ms());
    d->window()->close();
    pump(100);
  }
  // Needs a non-empty vector; a round that fails returns from main(), so each holds kRuns samples
  // here.
  const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  std::printf("resident card with %d relatives and %d member cards (%d runs):\n", relatives, member_cards,
              kRuns);
  std::printf("  answers arrived after p50 %.0f ms\n", median(answers_ms));
  std::printf("  complete after its answers: p50 %.0f ms (max %.0f ms; target 300 ms)\n", median(built_ms),
              worst(built_ms));
  std::printf("  longest event-loop stall while opening: p50 %.1f ms (max %.1f ms; target 50 ms)\n",
              median(stall_ms), worst(stall_ms));
  std::printf(
      "household dossier of the same household: complete after p50 %.0f ms, longest stall p50 %.1f ms "
      "(max %.1f ms)\n",
      median(dossier_ms), median(dossier_stall_ms), worst(dossier_stall_ms));
  // The targets are only printed: exceeding them does not change the exit code.
  return 0;
}
