/*
 * Builds every driver model and hands each to the board in a fixed order, wiring the models that
 * need one another before ownership moves.
 */
#include "platform/sim/board/models.h"

#include "platform/sim/board/board.h"
#include "platform/sim/board/board_files.h"
#include "platform/sim/system/net_interfaces.h"
#include "platform/sim/lines/bri_lines.h"
#include "platform/sim/system/hal.h"
#include "platform/sim/lines/lines.h"
#include "platform/sim/media/dsp_data.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/modems/auth_socket.h"
#include "platform/sim/modems/children.h"

namespace platform::sim {

void register_models(SimBoard& board) {
  board.add(make_watchdog());
  auto bri = make_bri_lines();
  // The HAL keeps a raw pointer to the BRI model, which stays valid after the unique_ptr moves
  // into the board.
  auto hal = make_hal(bri.get());
  // The reference is taken before the move, since hal is empty afterwards; the object itself then
  // belongs to the board.
  auto& switch_model = static_cast<HalModel&>(*hal);
  board.add(std::move(hal));
  board.add(std::move(bri));
  board.add(make_maintenance());
  board.add(make_e1_cas());
  board.add(make_dtmf());
  board.add(make_dsp());
  auto rtp = make_rtp();
  auto voice = make_voice(static_cast<const RtpModel&>(*rtp));
  board.add(std::move(rtp));
  board.add(std::move(voice));
  board.add(make_rtp_ext(board));
  // Verbs of "line" are added by the models of what travels on lines.
  auto lines = std::make_unique<LinesModel>();
  // mcc needs lines, so lines is created first and added only after mcc holds its reference.
  board.add(make_mcc(switch_model, *lines));
  board.add(std::move(lines));
  board.add(make_dsp_data(board));
  board.add(std::make_unique<NetInterfacesModel>());
  board.add(std::make_unique<BoardFilesModel>());
  board.add(make_mixer());
  board.add(make_media(board));
  board.add(make_mctl());
  board.add(std::make_unique<ChildrenModel>());
  board.add(std::make_unique<AuthSocketModel>());
}

}  // namespace platform::sim
