/*
 * Defines the JSON codec that membership.h declares for GroupMembership.
 */
#include "server/model/membership.h"

#include "json/codec.h"

LMR_JSON_CODEC_DEFINE(lmr::model::GroupMembership);
