#pragma once

#include <QString>

// Bold marking for the updater's progress list, whose lines are simple HTML.
//
// The tag-range operations work on 0-based positions; tags are compared without regard to
// letter case.

// "<B>" + S + "</B>": the bold form of S (a text that is already bold is wrapped once more).
QString ToggleBold(const QString& S);

// Whether `pos` lies inside a pair of the tags: the nearest opening tag before `pos` comes
// after the nearest closing tag before it. Only the text before `pos` is looked at.
bool IsInsideTags(const QString& S, qsizetype pos, const QString& openTag, const QString& closeTag);
// Inserts `openTag` before the range [start, start + length) and `closeTag` after it; `start`
// moves forward by the opening tag's length so that it still points at the range's first
// character.
void WrapWithTags(QString& S, qsizetype& start, qsizetype length, const QString& openTag, const QString& closeTag);
// Removes the pair around `start` when it lies inside one (the opening tag before it and the
// next closing tag after it, when there is one); otherwise wraps the range.
void ToggleTags(QString& S, qsizetype& start, qsizetype length, const QString& openTag, const QString& closeTag);

// Outside text (names, numbers, addresses, error texts) made safe to stand in a progress line.
QString htmlText(const QString& text);
