#pragma once

#include "CertificateAuthority.h"

// The simulated service's throw-away authority, made fresh for each test that needs one.
using TestCertificateAuthority = devserver::CertificateAuthority;
