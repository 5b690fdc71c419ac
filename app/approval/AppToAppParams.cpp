/*
 * Writes the request of another app as one line of text, with "(null)" for an absent URL or
 * scheme.
 */
#include "AppToAppParams.h"

namespace {

std::string orNil(const std::optional<std::string>& text) {
    return text ? *text : "(null)";
}

// Takes the value only to test it, so its text stays out of the description. An empty string
// counts as set; only an absent one is missing.
std::string presence(const char* name, const std::optional<std::string>& value) {
    return std::string(name) + (value ? " set" : " missing");
}

}  // namespace

std::string AppToAppParams::description() const {
    const std::string values = "PseValues [" + presence("PSE", pseValues.PSE) + ", " +
                               presence("E", pseValues.E) + ", " + presence("M", pseValues.M) +
                               ", " + presence("op", pseValues.Op) + "]";
    return "AppToAppParams {" + values + ", responseUrl= " + orNil(responseUrl) +
           ", cancelUrl= " + orNil(cancelUrl) + ", scheme= " + orNil(scheme) + "}";
}
