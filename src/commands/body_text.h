// The body text of a note now lives in notes/body_text.h; the search index still reaches it from here.
#pragma once

#include "notes/body_text.h"

namespace grix::commands {

using notes::body_text_of;

}  // namespace grix::commands
