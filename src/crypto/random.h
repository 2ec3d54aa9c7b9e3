// Random bytes and UUIDs under the crypto layer's names. The OS random source itself is in
// util/random.h, below the file layer that also needs it.
#pragma once

#include "util/random.h"

namespace grix::crypto {

using grix::new_uuid_v4;
using grix::random_bytes;

}  // namespace grix::crypto
