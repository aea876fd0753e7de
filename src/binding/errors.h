// binding/errors.h: turning operation errors into thrown JavaScript values, and turning
// caught JavaScript exceptions into operation errors. The only code that throws.
#pragma once

#include <node_api.h>

#include "binding/result.h"

namespace binding {

// Throws `error` into JavaScript unless an exception is already pending (the first one wins).
void throw_error(napi_env env, OpError error);

// For a Node-API call that failed with `status`: when JavaScript threw, the pending exception
// becomes the error (GenericFailure, its string form, a reference to the value); otherwise
// `status` and `message`.
OpError call_error(napi_env env, napi_status status, const char* message);

// JavaScript type name of a value ("Number", "Object", ...; BigInt and others: "Unknown").
const char* type_name(napi_env env, napi_value value);

}  // namespace binding
