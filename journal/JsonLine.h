#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One JSON object on one line, written field by field in the order given.
// The history prints a line for each of perhaps a hundred thousand records:
// QJsonObject, which sorts and frees its fields one by one, costs more than
// reading them from the journal.
class TJsonLine {
public:
    TJsonLine& text(const char* name, const QString& value);
    TJsonLine& number(const char* name, qint64 value);
    // To a tenth; null when it is no number (infinite, NaN).
    TJsonLine& real(const char* name, double value);
    TJsonLine& null(const char* name);
    // ISO 8601 in UTC to the second, or null for no time.
    TJsonLine& time(const char* name, const QDateTime& value);
    // An object already written, as one field's value.
    TJsonLine& object(const char* name, const TJsonLine& value);
    // Objects already written, as one field's array.
    TJsonLine& array(const char* name, const QList<TJsonLine>& values);

    // The object, closed.
    QByteArray line() const;

private:
    void key(const char* name);

    QByteArray Fields;
};
