/*
 * Defines the JSON codecs for grants, grant requests, log events and optional event lists.
 */
#include "server/model/vaultaccess.h"

#include "json/codec.h"

LMR_JSON_CODEC_DEFINE(lmr::model::VaultAccess);
LMR_JSON_CODEC_DEFINE(lmr::model::VaultAccessRequest);
LMR_JSON_CODEC_DEFINE(lmr::model::AuditEvent);
LMR_JSON_CODEC_DEFINE(std::optional<std::vector<lmr::model::AuditEvent>>);
