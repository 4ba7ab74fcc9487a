#pragma once
// The ED-137 family of radio controls: R2S records from the channel become
// rtpExt reports for the controller (a repeated record at most once per
// timer interval), controller states become R2S records on the channel. The
// gateway variant reports only for radios that may transmit, sends its
// state as a keep-alive record and reports abort 151 while the peers are
// silent for the keep-alive time-out.

#include <cstdint>

#include "radio/control/ed137_radio_state.h"
#include "radio/control/radio_control.h"
#include "radio/formats/r2s_proto.h"

namespace RTPSignalling {

// The abort code reported while the channel sends no records.
inline constexpr int kED137MissingKeepAlive = 151;

class ED137RadioControl : public RadioControl {
 public:
  ED137RadioControl(unsigned long id, const rtp_ext_attach_session_params& attach, const rtp_ext_init_params& init);

  bool SendASNToChan(const TERM::RadioStatus& status) override;
  bool SendASNToChan(const TERM::RadioModifier& modifier) override;
  bool GetSQU() override { return radio_.squ != 0; }
  void OnRtpExtEvent(int fd, short events) override;

  virtual int PutProtoFromRadioToChan(const ED137RadioState&) { return 0; }
  virtual int PutProtoFromChanToRadio(const ED137RadioState&) { return 0; }
  virtual bool AccessFormChanToRadio(const ED137RadioState&) { return true; }
  virtual int EncodeProto(const ED137RadioState&, r2s_proto&) { return 0; }

  void SetParams(const ED137RadioParams& params) { params_ = params; }
  void OnRtpProtoRXEvent(const r2s_proto& record);
  void SendRadioStateToChan(const ED137RadioState& state);
  bool NeedSendProto(const ED137RadioState& state) const;
  // Bytes written, 0 when nothing was sent.
  ssize_t SendProtoToChan(const r2s_proto& record);

  const ED137RadioParams& params() const { return params_; }
  const ED137RadioState& radioState() const { return radio_; }
  const ED137RadioState& channelState() const { return channel_; }
  const rtp_ext_init_params& initRecord() const { return init_; }

 protected:
  struct Stamps {
    uint32_t send = 0;     // the last receive-direction record sent
    uint32_t report = 0;   // the last report to the controller
    uint32_t receive = 0;  // the last record from the channel that unpacked
  };

  ED137RadioParams params_;
  r2s_proto rx_;
  r2s_proto previous_;
  Stamps stamps_;
  ED137RadioState channel_;
  ED137RadioState radio_;
};

class ED137RadioGWControl : public ED137RadioControl {
 public:
  using ED137RadioControl::ED137RadioControl;

  unsigned long ProcessRadioStatus(unsigned long now, unsigned long interval) override;
  int PutProtoFromRadioToChan(const ED137RadioState& state) override;
  int PutProtoFromChanToRadio(const ED137RadioState& state) override;
  bool AccessFormChanToRadio(const ED137RadioState& state) override;
  int EncodeProto(const ED137RadioState& state, r2s_proto& record) override;
};

}  // namespace RTPSignalling
