// Reading one board's configuration into configBlock.
#pragma once

#include <cstdio>

#include "net_platform.h"

int getIP_Info(FILE* out, int index, const NetAddress* addr);
int getNameAndDomain_Info(FILE* out, int index, const NetAddress* addr);
int getConfigBlock(FILE* out, int index, const NetAddress* addr);
