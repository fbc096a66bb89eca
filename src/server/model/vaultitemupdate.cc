/*
 * Defines the JSON codecs for the item update and file upload answers.
 */
#include "server/model/vaultitemupdate.h"

#include "json/codec.h"

LMR_JSON_CODEC_DEFINE(lmr::model::UpdateVaultItemsResponse);
LMR_JSON_CODEC_DEFINE(lmr::model::PostFileResponse);
