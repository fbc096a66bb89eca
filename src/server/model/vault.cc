/*
 * Defines the JSON codecs for a vault and a list of vaults.
 */
#include "server/model/vault.h"

#include "json/codec.h"

LMR_JSON_CODEC_DEFINE(lmr::model::Vault);
LMR_JSON_CODEC_DEFINE(std::vector<lmr::model::Vault>);
