#pragma once
// The drivers of the simulated board. Each lives in its own file; adding a
// driver means one new file and one line in register_models().

#include <memory>

#include "platform/sim/board/device_model.h"

namespace platform::sim {

class SimBoard;
class BriLinesModel;
class RtpModel;
class HalModel;
class LinesModel;

std::unique_ptr<DeviceModel> make_watchdog();
// spi: the BRI line chips behind the HAL's SPI bus, or null for none.
std::unique_ptr<DeviceModel> make_hal(BriLinesModel* spi = nullptr);
std::unique_ptr<BriLinesModel> make_bri_lines();
std::unique_ptr<DeviceModel> make_maintenance();
std::unique_ptr<DeviceModel> make_e1_cas();
std::unique_ptr<DeviceModel> make_dtmf();
std::unique_ptr<DeviceModel> make_dsp();
std::unique_ptr<DeviceModel> make_rtp();
// Capacities are capped by what the RTP engine has left.
std::unique_ptr<DeviceModel> make_voice(const RtpModel& rtp);

// The MCC controller, and the frames on the lines it adds verbs for.
std::unique_ptr<DeviceModel> make_mcc(HalModel& hal, LinesModel& lines);
// The RTP engine's header-extension sessions.
std::unique_ptr<DeviceModel> make_rtp_ext(SimBoard& board);
// Audio of lines and RTP sessions; after the switch, the RTP engine and "line".
std::unique_ptr<DeviceModel> make_mixer();
std::unique_ptr<DeviceModel> make_media(SimBoard& board);

// The DSP modem driver "/dev/mctl".
std::unique_ptr<DeviceModel> make_mctl();

// Called once when the board is built.
void register_models(SimBoard& board);

}  // namespace platform::sim
