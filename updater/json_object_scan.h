#pragma once

#include <QByteArrayView>
#include <QJsonParseError>
#include <QString>

// Reads a JSON text whose top level is an object in one pass, without building a document:
// the members the reader wants are handed over as they are read (an array's texts one at a
// time), the others are checked as JSON and passed over. Memory stays that of the text itself
// and of one text value, whatever the text holds; a document of the same text takes several
// times its size.
//
// The grammar is JSON's (RFC 8259), as QJsonDocument::fromJson takes it, with its nesting limit:
// a text it refuses is refused here with the same kind of error, at about the same place.
class JsonObjectScan {
public:
    enum class Kind { Text, Array, Other };

    virtual ~JsonObjectScan() = default;

    // Whether the member `key` of the top-level object is wanted.
    virtual bool wanted(const QString& key) = 0;
    // A wanted member: its kind, and for a text its value. The items of an array follow through
    // item().
    virtual void member(const QString& key, Kind kind, const QString& text) = 0;
    // An item of a wanted array: its text, or none for an item that is no text.
    virtual void item(const QString& key, const QString* text) = 0;

    // Reads `json`, calling the three above as it goes; the error (NoError when the whole text
    // is one well-formed object) and its offset. Calls made before an error stay made: a caller
    // that acts on what it is told waits for the result first.
    QJsonParseError scan(QByteArrayView json);
};
