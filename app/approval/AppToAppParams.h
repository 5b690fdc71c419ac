#pragma once

#include <optional>
#include <string>

#include "QXSignRequest.h"

// An identification another app asks for: its four values, where the answer and a
// cancellation go, and the calling app's scheme value ("activate" when it asks for an
// enrolment instead).
class AppToAppParams {
  public:
    AppToAppParams(PseValues pseValues, std::optional<std::string> responseUrl,
                   std::optional<std::string> cancelUrl, std::optional<std::string> scheme)
        : pseValues(std::move(pseValues)),
          responseUrl(std::move(responseUrl)),
          cancelUrl(std::move(cancelUrl)),
          scheme(std::move(scheme)) {}

    // "AppToAppParams {<values>, responseUrl= <url>, cancelUrl= <url>, scheme= <scheme>}".
    // The four values are named by presence only: they identify the person.
    std::string description() const;

    PseValues pseValues;
    std::optional<std::string> responseUrl;
    std::optional<std::string> cancelUrl;
    std::optional<std::string> scheme;
};
