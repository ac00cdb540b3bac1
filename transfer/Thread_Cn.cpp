#include "transfer/Thread_Cn.h"

TThread_Cn::TThread_Cn(bool /*CreateSuspended*/) {}

void TThread_Cn::Execute() {}
