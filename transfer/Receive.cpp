#include "app/MainTarvel.h"

void TForm1::RecevoirClick() {}

void TForm1::FinReception() {}
