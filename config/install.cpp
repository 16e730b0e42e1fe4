// Install and uninstall (commands I and U).
#include "torval.h"

void InstallModule(Torval&) {}
void UninstallModule(Torval&) {}
