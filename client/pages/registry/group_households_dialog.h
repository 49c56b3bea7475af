// The households of a village group, each one leading to its dossier.
#pragma once

#include <QJsonObject>

namespace tamsu::client {

class Workspace;

void open_group_households(Workspace& ws, const QJsonObject& group);

}  // namespace tamsu::client
