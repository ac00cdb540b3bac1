#include "app/MainTarvel.h"

void TForm1::ConnectTransfer() {}

void TForm1::Timer1Timer() {}

void TForm1::BtnAnnulerClick() {}
