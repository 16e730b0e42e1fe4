// The configuration editor (command C).
#include "torval.h"

void EditConfig(Torval&) {}
