#include "crypto/userauth.h"

#include "json/value.h"

LMR_JSON_CODEC_DEFINE(lmr::crypto::UserAuth);
