/*
 * Sets each row's property by name through Qt's property system, decoding the chosen text from
 * UTF-8.
 */
#include "lang/Captions.h"

#include <QString>
#include <QVariant>

void WriteCaptions(std::span<const TCaption> table, bool english) {
    for (const TCaption& caption : table)
        caption.item->setProperty(caption.property,
                                  QString::fromUtf8(english ? caption.english : caption.french));
}
