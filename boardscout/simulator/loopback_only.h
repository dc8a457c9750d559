// Whether this process sits in a network namespace where the board simulator and the network
// tests may send datagrams: one whose only interface is loopback, or one that a test built with
// its own veth links to child namespaces.
#pragma once

// Names of the veth links that the network tests make begin with this.
inline constexpr const char* kTestLinkPrefix = "bstest";

// Loopback is the namespace's only interface.
bool onlyLoopbackInterfaces();
// Loopback, and besides it only veth links named with kTestLinkPrefix, in a namespace that is not
// the machine's initial one.
bool onlyLoopbackAndTestLinks();
