#pragma once

#include <cstdint>
#include <string>

// How the screen that picks one security question hands its choice back to the screen
// that collects both.
class QXSetSecurityAnswerDelegate {
  public:
    virtual ~QXSetSecurityAnswerDelegate() = default;
    virtual void setQuestion1Id(std::int64_t questionId, const std::string& answer) = 0;
    virtual void setQuestion2Id(std::int64_t questionId, const std::string& answer) = 0;
    // The chosen question of each slot; -1 while none is chosen.
    virtual std::int64_t curSelectedQuestion1() const = 0;
    virtual std::int64_t curSelectedQuestion2() const = 0;
};
