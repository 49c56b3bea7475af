// Asks for the database password when the embedded database is encrypted and
// nothing remembered on this computer opened it.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;

namespace tamsu::client {

class UnlockPrompt : public QDialog {
  Q_OBJECT
 public:
  // `unlock(password, remember)` throws with the text to show when it fails.
  using UnlockFn = std::function<void(const QString& password, bool remember)>;
  explicit UnlockPrompt(UnlockFn unlock, QWidget* parent = nullptr);

  void submit();

 private:
  UnlockFn unlock_;
  QLineEdit* password_;
  QCheckBox* remember_;
};

// Shows the prompt until it is unlocked (true) or closed (false); unlocks
// through the database-encryption module.
bool prompt_db_unlock();

}  // namespace tamsu::client
