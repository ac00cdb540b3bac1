#include "app/MainTarvel.h"

void TForm1::EnvoyerClick() {}
