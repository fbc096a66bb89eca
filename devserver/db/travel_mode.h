// The travel_mode table: the people whose travel mode is on.
#pragma once

#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

Status SetTravelMode(Store& store, const std::string& user_uuid, bool on);

}  // namespace lmr::devserver::db
