/*
 * Holds the fixed list of items the gateway reads itself, each with its syntax, how a typed MIB
 * object renders it, and where that object sits. FindKnownItem is the one lookup that the item
 * table and the MIB view use to tell these items apart from settable ones.
 */
#include "tools/snmp_bridge/known_items.h"

#include <cstring>

#include "tools/snmp_bridge/mib_view.h"

namespace SnmpBridge {

namespace {

// Short aliases keep each row of the list on one line.
constexpr Syntax I = Syntax::integer;
constexpr Syntax T = Syntax::text;

// Rows with Rendering::none and group and column 0 appear only in the generic item table. Rows in
// gatewayGroup are scalars, whose column is their number in the group, and the view shows them
// only for row index 0. Rows in framerTable and interfaceTable are table columns whose instance is
// the item's row index.
const KnownItem knownItems[] = {
    {"gatewayCommon", "driverBuild", T, Rendering::none, 0, 0},
    {"gatewayCommon", "softwareBuild", T, Rendering::none, 0, 0},
    {"gatewayCommon", "powerStatus", I, Rendering::integer, Oids::gatewayGroup, Oids::powerStatus},
    {"gatewayCommon", "controllerStatus", I, Rendering::integer, Oids::gatewayGroup, Oids::controllerStatus},
    {"gatewayCommon", "gatewayDip", I, Rendering::unsigned32, Oids::gatewayGroup, Oids::dipSwitches},
    {"gatewayCommon", "gatewayConfigVersion", I, Rendering::none, 0, 0},
    {"gatewayCommon", "temperature", T, Rendering::text, Oids::gatewayGroup, Oids::temperature},
    {"extBoardTable", "extBoardStatus", I, Rendering::none, 0, 0},
    {"extBoardTable", "extBoardSoftVer", T, Rendering::none, 0, 0},
    {"extBoardTable", "extBoardType", I, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhonePanelSoftVer", T, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhoneCtrlSoftVer", T, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhoneFpgaSoftVer", T, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhoneStatus", I, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhonePowerStatus", I, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhoneMode", I, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhoneHookStatus", I, Rendering::none, 0, 0},
    {"emPhoneTable", "emPhoneBaseStatus", I, Rendering::none, 0, 0},
    {"gatewayTermCounters", "routerTermCnt", I, Rendering::none, 0, 0},
    {"gatewayTermCounters", "controllerTermCnt", I, Rendering::none, 0, 0},
    {"gatewayTermCounters", "serverTermCnt", I, Rendering::none, 0, 0},
    {"extBoardTermCntTable", "extBoardTermCnt", I, Rendering::none, 0, 0},
    {"e1Table", "e1Connected", I, Rendering::truthValue, Oids::framerTable, Oids::framerConnected},
    {"e1Table", "e1StatusDsc", T, Rendering::text, Oids::framerTable, Oids::framerStatus},
    {"e1Table", "e1SignalLoss", I, Rendering::truthValue, Oids::framerTable, Oids::framerSignalLoss},
    {"e1Table", "e1FrameAlignLoss", I, Rendering::truthValue, Oids::framerTable, Oids::framerFrameAlignLoss},
    {"e1Table", "e1NegSlipCount", I, Rendering::unsigned32, Oids::framerTable, Oids::framerNegSlips},
    {"e1Table", "e1PosSlipCount", I, Rendering::unsigned32, Oids::framerTable, Oids::framerPosSlips},
    {"statusGeneral", "sgBuildVersion", T, Rendering::none, 0, 0},
    {"statusGeneral", "sgFPGAVersion", T, Rendering::none, 0, 0},
    {"statusGeneral", "sgBootVersion", T, Rendering::none, 0, 0},
    {"statusGeneral", "sgBoardVersion", T, Rendering::none, 0, 0},
    {"ifTable", "ifDescr", T, Rendering::text, Oids::interfaceTable, Oids::interfaceDescr},
    {"ifTable", "ifAdminStatus", I, Rendering::integer, Oids::interfaceTable, Oids::interfaceAdminStatus},
    {"ifTable", "ifOperStatus", I, Rendering::integer, Oids::interfaceTable, Oids::interfaceOperStatus},
};

}  // namespace

// A linear scan comparing both strings; the first match wins, so a repeated section and name would
// hide the later row. Null means the item is unknown, and Store turns that into a writable text
// item.
const KnownItem* FindKnownItem(const std::string& section, const std::string& name) {
  for (const KnownItem& k : knownItems)
    if (section == k.section && name == k.name) return &k;
  return nullptr;
}

}  // namespace SnmpBridge
