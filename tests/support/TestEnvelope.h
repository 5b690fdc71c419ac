#pragma once

#include "OpenSslReference.h"
#include "ServiceEnvelope.h"
#include "TestServer.h"

// The service's side of the envelope, on its own OpenSSL code, for tests that answer the
// client with frames of their own.
namespace testenvelope = devserver::envelope;
