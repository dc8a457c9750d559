// Whether this process sits in a network namespace whose only interface is loopback, the only
// place where the board simulator and the network tests may send datagrams.
#pragma once

bool onlyLoopbackInterfaces();
