/*
 * Holds the last known value of each item the monitoring controller publishes, so checks can send
 * only changes and a full resend can repeat everything.
 */
#pragma once
// The last known values of everything the monitoring controller publishes.

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/inet4_addr.h"
#include "monitoring/board_readers.h"
#include "protocol/hsp/HSP.h"
#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"

// Until the first reading the description is "absent" and both losses are set.
struct FramerDataHolder {
  bool connected = false;
  std::string description = "absent";
  bool lossOfSignal = true;
  bool lossOfFrame = true;
  int negativeSlips = 0;
  int positiveSlips = 0;
  int number = 0;  // 1 to 4
  std::string path;
};

struct NetIfDataHolder {
  int status = -1;  // -1 unknown, 0 not running, 1 running
  int adminStatus = 2;
  int operStatus = 2;
  std::vector<int> samples;  // the last three running samples
  int index = 0;
  std::string name;
};

struct MonitoringDataHolder {
  INet4::Addr ownAddress;
  int controllerStatus = HSP::ControllerStatus::unknown;
  std::vector<LGCP::ControllerInfo> controllers;
  int powerStatus = LGCP::POWERStatus::unknown;
  std::vector<LGCP::BoardStatusParams> boards;
  std::vector<LGCP::EmPhoneStatusParams> phones;
  std::vector<LGCP::TermCounter> counters;
  std::vector<std::string> trapReceivers;
  // -1 makes the first DIP read a change.
  int dip = -1;
  // All ones by default, so the first archive found is published unless it carries that very
  // version.
  Monitoring::ConfigVersion configVersion;
  std::string buildVersion, fpgaVersion, bootVersion, boardVersion, temperature;
  MON::SnmpSetCommands snmpValues;
  std::vector<FramerDataHolder> framers;
  std::vector<NetIfDataHolder> interfaces;
  // Result of the last process lookup in CheckController, passed back into the next lookup; -1 at
  // start.
  int controllerPid = -1;

  // The own address as A.B.C.D.
  std::string OwnHost() const;
};
