#pragma once

#include <string>

class QTextDocument;

// Turning part of a styled text into a link. Styled texts are Qt text documents, which
// labels and text views show with their links.
class AttributedStringLink {
  public:
    // Links the first occurrence of `text` in `string` to `url`; true when it did. A text
    // that does not occur, or a URL text that is no valid URL, changes nothing.
    static bool setAsLink(QTextDocument& string, const std::string& text, const std::string& url);
};
