// The player editor (command E).
#include "torval.h"

void EditPlayers(Torval&) {}
