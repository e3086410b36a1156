#pragma once
// The two window messages the host uses for transport and automation. They
// are registered by name when the library starts, which reserves their
// identifiers; nothing in this system sends or handles them.
#include <cstdint>
#include <string_view>

// 0 until StartGenericTransport has run.
uint32_t TransportMessage();   // registered under "Korvasta transport"
uint32_t AutomationMessage();  // registered under "Korvasta automation"

// Unit start-up: registers both names. A second call changes nothing.
void StartGenericTransport();

// The identifier registered under Name, process-wide: the same name always
// answers the same identifier, different names different ones, starting at
// 0xC000 as registered window messages do. An empty name answers 0.
uint32_t RegisterWindowMessage(std::string_view Name);
