#pragma once

#include <QString>
#include <functional>

// The operator's language as the settings file keeps it: 0 not chosen yet, 1 French, 2 and more
// English. A window is handed how to read it, not its value: it reads it at each text, so a
// language chosen after the window was built is the one it speaks.
class TLangue {
public:
    explicit TLangue(std::function<int()> code);

    // The language rule: English when the code is 2 or more, French until one is chosen.
    bool Anglais() const;
    QString Texte(const QString& french, const QString& english) const;

private:
    std::function<int()> Code;
};
