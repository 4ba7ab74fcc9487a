#pragma once
// The ORVA family of radio controls: records from the channel become
// rtpExt reports for the controller, controller states become records on
// the channel. The gateway variant decides who may use the radio (push-to-
// talk by priority) and sends the periodic state records.

#include <cstdint>

#include "radio/control/orva_radio_state.h"
#include "radio/control/radio_control.h"
#include "radio/formats/sig_proto.h"

namespace RTPSignalling {

bool isPTTCommand(int type);
bool isDefaultInitCommand(int type);

class OrvaRadioControl : public RadioControl {
 public:
  OrvaRadioControl(unsigned long id, const rtp_ext_attach_session_params& attach, const rtp_ext_init_params& init);
  OrvaRadioControl(unsigned long id, const Fd& rtp, const rtp_attach_session_params& attach);

  bool SendASNToChan(const TERM::RadioStatus& status) override;
  bool SendASNToChan(const TERM::RadioModifier& modifier) override;
  bool GetSQU() override { return radio_.flag_s != 0; }
  void OnRtpExtEvent(int fd, short events) override;

  virtual int PutProtoFromRadioToChan(const OrvaRadioState&) { return 0; }
  virtual int PutProtoFromChanToRadio(const OrvaRadioState&) { return 0; }
  virtual bool AccessFormChanToRadio(const OrvaRadioState&) { return true; }
  virtual int EncodeProto(const OrvaRadioState&, sig_proto&) { return 0; }

  void OnRtpProtoRXEvent(const sig_proto& record);
  void SendRadioStateToChan(const OrvaRadioState& state);
  // Bytes written, 0 when nothing was sent.
  ssize_t SendProtoToChan(const sig_proto& record);

  const OrvaRadioState& radioState() const { return radio_; }
  const OrvaRadioState& channelState() const { return channel_; }

 protected:
  struct Stamps {
    uint32_t flags = 0, channel = 0, remote = 0, standby = 0;
  };
  void Start();

  sig_proto rx_;
  sig_proto previous_;
  Stamps sent_;
  OrvaRadioState channel_;
  OrvaRadioState radio_;
};

class OrvaRadioGWControl : public OrvaRadioControl {
 public:
  using OrvaRadioControl::OrvaRadioControl;

  unsigned long ProcessRadioStatus(unsigned long now, unsigned long interval) override;
  int PutProtoFromRadioToChan(const OrvaRadioState& state) override;
  int PutProtoFromChanToRadio(const OrvaRadioState& state) override;
  bool AccessFormChanToRadio(const OrvaRadioState& state) override;
  int EncodeProto(const OrvaRadioState& state, sig_proto& record) override;

 private:
  // Encodes the radio state as the given type and sends it; false when it did not encode.
  bool SendPeriodic(int32_t type);
};

}  // namespace RTPSignalling
