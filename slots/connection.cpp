/*
 * Connect feeds a receiver from a transmitter. It opens the transmitter's output stream for its
 * first receiver, then either opens the receiver's input stream or removes its old hardware feed.
 * It makes the hardware link, and only after that does it update the logical graph. On failure it
 * releases what it opened. llConnect and llDisconnect choose which slot drives the hardware by
 * connection priority. MuxConnect and MuxDisconnect do the hardware step through the TDM switch.
 */
#include "slots/connection.h"

#include <iostream>

#include "slots/hw_mux.h"
#include "slots/slot.h"

bool Connect(Slot& transmitter, Slot& receiver) {
  // A receiver already fed by this transmitter needs nothing, and the call counts as done.
  if (receiver.source() == &transmitter) return true;

  // The output stream is opened only on the step from no receivers to one.
  if (transmitter.receivers().empty()) {
    if (!transmitter.IOnOutputStream()) {
      std::cerr << "slot " << transmitter << " don't have output stream to " << receiver << std::endl;
      return false;
    }
    transmitter.OnChangeOutputStream(true);
  }

  Slot* old_source = receiver.source();
  if (old_source) {
    // The old feed stays in the graph until the new one is made.
    llDisconnect(receiver);
  } else {
    if (!receiver.IOnInputStream()) {
      std::cerr << "slot " << receiver << " don't have input stream from " << transmitter << std::endl;
      return false;
    }
    receiver.OnChangeInputStream(true);
  }

  if (!llConnect(transmitter, receiver)) {
    // A receiver that still has a logical source keeps its input stream. The transmitter's output
    // is released only if it still has no receivers.
    if (!receiver.source()) receiver.IOnInputRelease();
    if (transmitter.receivers().empty()) transmitter.IOnOutputRelease();
    return false;
  }
  // After LogicalDisconnect the old source may have no receivers left, and then its output is
  // released.
  if (old_source) {
    receiver.LogicalDisconnect();
    if (old_source->receivers().empty()) old_source->IOnOutputRelease();
  }
  receiver.LogicalConnect(transmitter);
  return true;
}

bool Disconnect(Slot& receiver) {
  Slot* source = receiver.source();
  if (!source) return true;
  // The logical link is removed even when the hardware disconnect fails. The return value reports
  // only the hardware result.
  const bool done = llDisconnect(receiver);
  receiver.LogicalDisconnect();
  receiver.IOnInputRelease();
  if (source->receivers().empty()) source->IOnOutputRelease();
  return done;
}

bool llConnect(Slot& transmitter, Slot& receiver) {
  // The transmitter drives only when its priority is strictly higher, so on equal priority the
  // receiver makes the link.
  if (transmitter.GetConnectionPriority() > receiver.GetConnectionPriority())
    return transmitter.IHwConnectTransmitter(receiver);
  return receiver.IHwConnectReceiver(transmitter);
}

bool llDisconnect(Slot& receiver) {
  Slot* source = receiver.source();
  if (!source) return false;
  // The receiver drives only with strictly higher priority; otherwise the source undoes its own
  // link.
  if (receiver.GetConnectionPriority() > source->GetConnectionPriority())
    return receiver.IHwDisconnectReceiver(*source);
  return source->IHwDisconnectTransmitter(receiver);
}

bool MuxConnect(Slot& transmitter, Slot& receiver) {
  const int a = transmitter.IGetTransmitChannel();
  const int b = receiver.IGetReceiveChannel();
  // The switch is keyed by destination, so MuxDisconnect needs only the receiver's channel.
  if (!HwMux::instance()->Connect(a, b)) return false;
  std::clog << "mux: slot " << transmitter << " [" << a << "] -> " << receiver << " [" << b << "]" << std::endl;
  return true;
}

bool MuxDisconnect(Slot& receiver) {
  const int b = receiver.IGetReceiveChannel();
  if (!HwMux::instance()->Disconnect(b)) return false;
  std::clog << "mux: disconnect slot " << receiver << " [" << b << "]" << std::endl;
  return true;
}
