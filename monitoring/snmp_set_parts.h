#pragma once
// An agent decodes at most ASN1::MaximumArraySize settings in one snmp-set
// command (the runtime's limit on a SEQUENCE OF), and a full resend to a
// newly connected agent can hold more: a longer list travels as several
// commands, in order, each setting keeping its uniq number.

#include <vector>

#include "protocol/mon/MON.h"

std::vector<MON::Command> SnmpSetParts(const MON::SnmpSetCommands& settings);
