#pragma once

// Qt's own texts (file dialogs, Yes/No, Cancel, the print dialog, the text boxes' menus) in
// French or in Qt's English, from the translations installed with Qt. Without them Qt stays
// English.
void UseQtTranslation(bool french);
