/*
 * Instantiates the JSON writer and both readers for this record.
 */
#include "crypto/userauth.h"

#include "json/codec.h"

LMR_JSON_CODEC_DEFINE(lmr::crypto::UserAuth);
