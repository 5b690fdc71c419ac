/*
 * Makes the first case-sensitive match of a text in a document into an anchor, once text and URL
 * have passed a check.
 */
#include "AttributedStringLink.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "URLAddQuery.h"

bool AttributedStringLink::setAsLink(QTextDocument& string, const std::string& text,
                                     const std::string& url) {
    // Without a URL there is nothing to link to.
    if (text.empty() || !isValidURLString(url)) return false;
    QTextCursor found =
        string.find(QString::fromStdString(text), 0, QTextDocument::FindCaseSensitively);
    if (found.isNull()) return false;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QString::fromStdString(url));
    // Merging sets just the anchor properties, so the match keeps its font and colour.
    found.mergeCharFormat(link);
    return true;
}
