#pragma once

#include <QByteArray>

// The floor page: one HTML document, its style and script inline, nothing
// fetched from elsewhere, so it works on a shop's network with no way out.
// Its script builds every text from the journal with textContent: a machine
// or a file named like markup shows as that text.
struct TFloorPage {
    QByteArray html;
    // The Content-Security-Policy that lets the page's own style and script
    // run, and nothing else: no other script, no other origin.
    QByteArray policy;
};

// The page in French or in English.
const TFloorPage& FloorPage(bool french);

// Whether an Accept-Language header prefers French to every other language.
bool PrefersFrench(const QByteArray& acceptLanguage);
