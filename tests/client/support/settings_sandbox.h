// A test's own roaming folder for the client settings, with the live
// colours restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <optional>

#include "client/core/palette.h"

namespace tamsu::testing {

class SettingsSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(appdata_.isValid());
    if (qEnvironmentVariableIsSet("APPDATA")) saved_env_ = qgetenv("APPDATA");
    qputenv("APPDATA", appdata_.path().toUtf8());
    saved_palette_ = client::palette();
  }
  void TearDown() override {
    client::palette() = saved_palette_;
    if (saved_env_)
      qputenv("APPDATA", *saved_env_);
    else
      qunsetenv("APPDATA");
  }

  QTemporaryDir appdata_;
  std::optional<QByteArray> saved_env_;
  client::Palette saved_palette_;
};

}  // namespace tamsu::testing
