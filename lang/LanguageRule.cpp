/*
 * Calls the stored function afresh for each text, so no language is remembered here.
 */
#include "lang/LanguageRule.h"

#include <utility>

TLangue::TLangue(std::function<int()> code) : Code(std::move(code)) {}

bool TLangue::Anglais() const {
    return Code() >= 2;
}

QString TLangue::Texte(const QString& french, const QString& english) const {
    return Anglais() ? english : french;
}
