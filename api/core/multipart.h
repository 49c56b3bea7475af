// Request bodies as their route takes them (http.h BodyKind): the parts of a
// multipart/form-data upload split into `files` and `form`, or handed to a
// streamed route piece by piece. Parsing only; the server calls it once the
// body has arrived within the route's cap.
#pragma once

#include "api/core/http.h"

namespace tamsu::http::detail {

// Hands the request's body over as the route takes it: text (left alone),
// the parts of an upload form, or a reader of a streamed one. False when an
// upload's body is not the multipart form its header announces; a form
// field that is not UTF-8 throws NotTextError (a streamed one when the
// route takes that part). File names and part types are made UTF-8.
bool take_body(BodyKind kind, Request& req);

}  // namespace tamsu::http::detail
