#pragma once

#include <QObject>
#include <span>

// One property that the language setters rewrite, with its French and English texts. Properties
// are written by name so that both languages share one table and cannot drift apart in rows or
// order.
struct TCaption {
    QObject* item;
    const char* property;
    const char* french; // UTF-8
    const char* english;
};

// Writes every row's text in one language.
void WriteCaptions(std::span<const TCaption> table, bool english);
