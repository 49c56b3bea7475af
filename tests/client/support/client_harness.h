// What the client tests share: a scripted stand-in for message boxes and file
// dialogs, waiting on the event loop, and a signed-in client against a real
// service on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "client/core/session.h"
#include "client/core/ui_port.h"
#include "tests/helpers/test_service.h"

namespace tamsu::testing {

// Records every message and answers modal questions from queues. An empty
// queue answers yes / cancels the file dialog.
class RecordingUi final : public client::UiPort {
 public:
  struct Message {
    QString kind;  // "info", "warning", "error", "ask"
    QString title;
    QString text;
  };

  RecordingUi();
  ~RecordingUi() override;

  std::vector<Message> messages;
  std::deque<Answer> answers;
  std::deque<QString> save_names;
  std::deque<QString> open_names;
  QString clipboard;
  std::vector<QUrl> opened_urls;
  std::vector<QStringList> started;  // program, then its arguments
  bool start_succeeds = true;

  // The last message of a kind ("" when none), and whether any has that title.
  QString last(const QString& kind) const;
  bool has_title(const QString& title) const;
  // Waits until `count` messages in all were recorded.
  bool wait_messages(std::size_t count, int timeout_ms = 15000) const;

  void info(QWidget*, const QString& title, const QString& text) override;
  void warning(QWidget*, const QString& title, const QString& text) override;
  void error(QWidget*, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override;
  Answer ask_yes_no_cancel(QWidget*, const QString& title, const QString& text) override;
  // Answered from the same queue, on the next turn of the event loop.
  void confirm(QWidget*, const QString& title, const QString& text, std::function<void(bool)> then) override;
  QString save_file_name(QWidget*, const QString& title, const QString& default_name,
                         const QString& filter) override;
  QString open_file_name(QWidget*, const QString& title, const QString& filter) override;
  bool set_clipboard(const QString& text) override;
  bool open_url(const QUrl& url) override;
  bool start_detached(const QString& program, const QStringList& args, const QString& work_dir) override;
};

// Runs the event loop until `done` holds or the time passes; the result of
// `done` at the end.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 15000);
// Runs the event loop for a while.
void pump(int ms = 50);

// The base address of a test service.
QString base_url(const TestService& service);

// Points the client at `service` and signs in as a new account of `role`
// without going through bcrypt; returns the user record as the login page
// would hand it on.
client::SignedInUser sign_in_as(const TestService& service, const std::string& role);

// A real service, a recording UI port and the client pointed at the service.
// Idle client connections are closed before the service stops, so that it
// does not wait for their keep-alive time.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest();
  void TearDown() override;

  TestService service;
  RecordingUi ui;
};

}  // namespace tamsu::testing
