/*
 * Builds the controller's RTP create message from an RtpCreate. Payload, remote address and port,
 * and the tx and rx payloads always go out. Each optional field still at its -1 default is left
 * out of the RtpParams.
 */
#pragma once
// The controller's create command for an RTP slot.

#include <string>

#include "tests/e2e/controller.h"

namespace e2e {

struct RtpCreate {
  TERM::Payload::Value payload = TERM::Payload::ptG711_Alaw;
  TERM::Payload::Value tx = TERM::Payload::ptG711_Alaw;
  TERM::Payload::Value rx = TERM::Payload::ptG711_Alaw;
  std::string remote = "127.0.0.1";
  int remote_port = 0;
  int local_port = -1;  // -1: no shost
  // long long holds the whole 32-bit SSRC range as well as the -1 marker.
  long long ssrc = -1;  // -1: none
  int dynamic_payload = -1;
  int ttl = -1;         // -1: none
  int dscp = -1;        // a TERM::IpQoSDSCP value; -1: none
  int echo = -1;        // -1: none; else the canceller flag with the suppressor on
};

inline LGCP::Message CreateRtp(int seq, unsigned slot, const RtpCreate& r) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::CreateRtpParams& p = c.get_create().get_rtp();
        TERM::RtpParams& rtp = p.get_codecRTP();
        rtp.get_payload() = r.payload;
        rtp.get_dhost().get_iaddr() = r.remote;
        rtp.get_dhost().get_port() = r.remote_port;
        if (r.local_port >= 0) {
          TERM::HostAddress shost;
          // The local side binds on every interface; only the port is chosen.
          shost.get_iaddr() = "0.0.0.0";
          shost.get_port() = r.local_port;
          rtp.set_shost(shost);
        }
        if (r.ssrc >= 0) {
          TERM::RtpParams::ssrc::value_type v;
          // Keeps the 32 bits: 0x89ABCDEF becomes a negative int with the same bit pattern.
          v = int(uint32_t(r.ssrc));
          rtp.set_ssrc(v);
        }
        if (r.dynamic_payload >= 0) {
          TERM::RtpParams::dynamic_payload::value_type v;
          v = r.dynamic_payload;
          rtp.set_dynamic_payload(v);
        }
        if (r.ttl >= 0) {
          TERM::RtpParams::ttl::value_type v;
          v = r.ttl;
          rtp.set_ttl(v);
        }
        if (r.dscp >= 0) rtp.set_qos_dscp(TERM::IpQoSDSCP(TERM::IpQoSDSCP::Value(r.dscp)));
        if (r.echo >= 0) {
          TERM::RtpEcho e;
          // Whenever echo is set the suppressor is switched on; only the canceller follows the
          // value, off for 0 and on otherwise.
          e.get_suppressor() = true;
          e.get_canceller() = r.echo != 0;
          rtp.set_echo(e);
        }
        p.get_txPayload() = r.tx;
        p.get_rxPayload() = r.rx;
      },
      seq, slot);
}

}  // namespace e2e
