// The duplicate finder (智能查重): groups of resident records that look like
// one person recorded twice, by identity number, by name and birth date, by
// name and phone tail, and namesakes of different households at one address.
#pragma once

#include "api/shared/module.h"

namespace tamsu::household_ops {

void duplicate_routes(Routes& r);

}  // namespace tamsu::household_ops
