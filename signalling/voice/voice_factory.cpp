/*
 * Builds the voice slots from a create request and keeps track of them. A recorder opens the MCC
 * control device for reading and a player opens it for writing, both nonblocking. Each allocates a
 * channel with its own allocation words and asks the driver for the channel's TDM channel. Any
 * failure is logged with the factory header and returns null, so the create fails. Each slot that
 * is made is appended to recorders_ or players_, and the slots later drop themselves through
 * RemovePlayer or RemoveRecorder.
 */
#include "signalling/voice/voice_factory.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/device_io.h"
#include "signalling/voice/mcc_voice_channel.h"
#include "signalling/voice/play_slot_file.h"
#include "signalling/voice/play_slot_network.h"
#include "signalling/voice/record_slot.h"
#include "slots/device_names.h"

namespace {

// Gives the peer as "address:port" text, for example an address A with port 5000 gives "A:5000".
std::string PeerText(const TERM::HostAddress& host) {
  return std::string(host.get_iaddr()) + ":" + std::to_string(host.get_port().getValue());
}

}  // namespace

VoiceFactory* VoiceFactory::instance() {
  static VoiceFactory factory;
  return &factory;
}

Slot* VoiceFactory::INewSlot(const LGCP::CreateParams& params) {
  // Returns null for a create that is not the voice alternative, and for a voice alternative that
  // is neither record nor player.
  if (!params.is_voice()) return nullptr;
  const LGCP::VoiceParams& voice = params.get_voice();
  if (voice.is_record()) return NewRecorder(voice.get_record());
  if (voice.is_player()) return NewPlayer(voice.get_player());
  return nullptr;
}

Slot* VoiceFactory::NewRecorder(const TERM::HostAddress& host) {
  const std::string peer = PeerText(host);
  // The device is read-only because a recorder reads what arrives on the channel.
  Fd device(platform::devices().open(kMccCtlDevName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!device.valid()) {
    PutHeader(std::cerr);
    std::cerr << "fail to open " << kMccCtlDevName << " device for reading: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  if (MccVoiceChannel::Allocate(device, MccVoiceChannel::kRecorderWords) < 0) {
    PutHeader(std::cerr);
    std::cerr << "MCC_ALLOCATE fail: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  // This number is kept as the recorder's receive channel; a negative one means the driver gave
  // none.
  const int channel = MccVoiceChannel::Timeslot(device);
  if (channel < 0) {
    PutHeader(std::cerr);
    std::cerr << "MCC_TIMESLOT request failed." << std::endl;
    return nullptr;
  }
  // The slot is registered only after every check has passed, so a failed create leaves no entry
  // behind.
  auto* slot = new RecordSlot(device, channel, peer);
  recorders_.push_back(slot);
  return slot;
}

Slot* VoiceFactory::NewPlayer(const LGCP::PlayerParams& params) {
  // The request is checked before the device is opened, so a request that is neither network nor
  // file opens nothing.
  if (!params.is_network() && !params.is_file()) return nullptr;
  Fd device(platform::devices().open(kMccCtlDevName, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!device.valid()) {
    PutHeader(std::cerr);
    std::cerr << "fail to open " << kMccCtlDevName << " device for writing: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  if (MccVoiceChannel::Allocate(device, MccVoiceChannel::kPlayerWords) < 0) {
    PutHeader(std::cerr);
    std::cerr << "MCC_ALLOCATE fail: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  // The number is not kept, because PlaySlotGeneric asks the driver again in its constructor; this
  // check only makes the create fail when there is no channel.
  if (MccVoiceChannel::Timeslot(device) < 0) {
    PutHeader(std::cerr);
    std::cerr << "MCC_TIMESLOT request failed." << std::endl;
    return nullptr;
  }
  Slot* slot = nullptr;
  if (params.is_network()) {
    const LGCP::PlayerParams_network& network = params.get_network();
    slot = new PlaySlotNetwork(device, PeerText(network.get_host()), uint32_t(network.get_id().getValue()));
  } else {
    const LGCP::PlayerParams_file& file = params.get_file();
    std::vector<std::string> names;
    // The file names are copied in order, and the repeat count is narrowed to int.
    for (const auto& name : file.get_name()) names.push_back(std::string(name));
    slot = new PlaySlotFile(device, std::move(names), int(file.get_repeat().getValue()));
  }
  players_.push_back(slot);
  return slot;
}
