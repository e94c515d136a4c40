/*
 * Finds and toggles tag pairs around a position in a line of simple HTML by searching backward
 * from it, ignoring case, and escapes outside text.
 */
#include "updater/html_routines.h"

namespace {

// The last occurrence of `tag` that ends at or before `pos`; -1 when none.
qsizetype lastTagBefore(const QString& S, qsizetype pos, const QString& tag)
{
    if (tag.isEmpty() || pos < tag.size())
        return -1;
    // The search starts where a tag ending at pos would start: for pos 5 and "<B>", from index 2
    // backward.
    return S.lastIndexOf(tag, pos - tag.size(), Qt::CaseInsensitive);
}

} // namespace

bool IsInsideTags(const QString& S, qsizetype pos, const QString& openTag, const QString& closeTag)
{
    const qsizetype open = lastTagBefore(S, pos, openTag);
    return open >= 0 && open > lastTagBefore(S, pos, closeTag);
}

void WrapWithTags(QString& S, qsizetype& start, qsizetype length, const QString& openTag, const QString& closeTag)
{
    start = qBound<qsizetype>(0, start, S.size());
    length = qBound<qsizetype>(0, length, S.size() - start);
    // The closing tag goes in first, so start still indexes the range when the opening tag is
    // inserted.
    S.insert(start + length, closeTag);
    S.insert(start, openTag);
    start += openTag.size();
}

void ToggleTags(QString& S, qsizetype& start, qsizetype length, const QString& openTag, const QString& closeTag)
{
    if (!IsInsideTags(S, start, openTag, closeTag)) {
        WrapWithTags(S, start, length, openTag, closeTag);
        return;
    }
    const qsizetype open = lastTagBefore(S, start, openTag);
    const qsizetype close = S.indexOf(closeTag, start, Qt::CaseInsensitive);
    if (close >= 0)
        S.remove(close, closeTag.size());
    S.remove(open, openTag.size());
    start -= openTag.size();
}

QString ToggleBold(const QString& S)
{
    QString text = S;
    qsizetype start = 0;
    // With start at 0, no opening tag can lie before it, so this always wraps.
    ToggleTags(text, start, text.size(), QStringLiteral("<B>"), QStringLiteral("</B>"));
    return text;
}

QString htmlText(const QString& text)
{
    return text.toHtmlEscaped();
}
