// The short slogans shown on the login page and the workbench.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace tamsu::client {

// Every slogan, in the fixed order the daily pick indexes.
const QStringList& slogans();
int slogan_count();
// The slogan of a calendar day: the same day always gives the same text.
QString daily_slogan(const QDate& day = QDate::currentDate());
// A random slogan, different from `avoid` when one is given.
QString random_slogan(const QString& avoid = {});

}  // namespace tamsu::client
