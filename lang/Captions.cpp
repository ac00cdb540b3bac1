#include "app/MainTarvel.h"

void TForm1::ConnectLanguage() {}

void TForm1::Francais() {}

void TForm1::Anglais() {}

void TForm1::LG1Click() {}

void TForm1::LG2Click() {}
