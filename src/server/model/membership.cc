#include "server/model/membership.h"

#include "json/value.h"

LMR_JSON_CODEC_DEFINE(lmr::model::GroupMembership);
