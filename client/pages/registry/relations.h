// Relations to the household head, shared by the residents filter and the
// resident forms.
#pragma once

#include <QStringList>

namespace tamsu::client {

// In the order the choices show them.
const QStringList& head_relation_options();

}  // namespace tamsu::client
