#pragma once

#include "HttpServer.h"
#include "TestCertificateAuthority.h"

// The simulated service's server on 127.0.0.1, as end-to-end tests use it: routes by host
// and path, records every request and injects faults. Made without an authority it speaks
// plain http, as a development server may.
using TestServer = devserver::HttpServer;
using RecordedRequest = devserver::RecordedRequest;
using TestReply = devserver::Reply;
using TestFault = devserver::Fault;
