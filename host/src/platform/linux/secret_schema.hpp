// The libsecret schema of the app's items in the Secret Service.
#pragma once

#include <libsecret/secret.h>

namespace nibora {

// Attributes "service" (the application id) and "account" (the key). Items are found by their
// attributes alone, also those another program stored for the same pair.
const SecretSchema* secret_schema();

}  // namespace nibora
