// The way into the finance area (塔穗账本, 村账报账登记): a finance clerk
// enters the second password (PIN) once per main page, and the unlock token
// then goes with every request as X-Portal-Unlock. A first PIN is set on the
// way in; when the service says the unlock has run out, the PIN is asked for
// again and the request repeated.
#pragma once

#include <QString>
#include <functional>

#include "client/core/api.h"

class QObject;

namespace tamsu::client {

class Workspace;

// Runs `then` once the finance pages may be shown: at once when this main
// page holds an unlock, else after the PIN was entered (a clerk without a
// PIN first sets one, when he says yes). `otherwise` runs when the user
// declines or closes the dialog, and for anyone who is no clerk. Several
// callers while the dialog is open share it.
void ensure_portal_unlocked(Workspace& ws, std::function<void()> then, std::function<void()> otherwise = {});

// The clerk's own PIN: "设置二次密码" when `first`, else "修改二次密码" (which
// asks for the old one). `saved` runs after the service took it,
// `cancelled` when the dialog closes without.
void open_own_pin_dialog(Workspace& ws, bool first, std::function<void()> saved = {},
                         std::function<void()> cancelled = {});

// Whether this main page holds an unlock, and forgetting it (the token too).
bool portal_unlocked(Workspace& ws);
void forget_portal_unlock(Workspace& ws);

// A finance request: `send` makes it with the context and callback given.
// When the service answers "请先二次密码登录…", the unlock is forgotten, the
// PIN asked for and the request sent once more; declining hands `done` the
// refusal.
using FinanceSend = std::function<void(QObject* context, ApiCallback done)>;
void finance_request(Workspace& ws, QObject* context, FinanceSend send, ApiCallback done);
void finance_get(Workspace& ws, const QString& path, const Params& params, QObject* context,
                 ApiCallback done);
void finance_post(Workspace& ws, const QString& path, const QJsonObject& body, QObject* context,
                  ApiCallback done);
void finance_put(Workspace& ws, const QString& path, const QJsonObject& body, QObject* context,
                 ApiCallback done);
void finance_del(Workspace& ws, const QString& path, QObject* context, ApiCallback done);

// Money as the finance pages show it: thousands separators and two
// decimals ("12,345.60", "-12.50").
QString money_text(double yuan);

}  // namespace tamsu::client
