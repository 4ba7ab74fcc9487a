/*
 * Packs and unpacks the RTP driver's parameter records and prints them for the log. Each Layout
 * pairs a member with the byte offset it occupies in the record's Bytes form, and every
 * pack/unpack pair below hands its struct to one of these layouts. The two attach records share
 * one layout template and one printer because they have the same two members at the same offsets.
 */
#include "slots/rtp_records.h"

namespace {

using Driver::Field;
using Driver::Layout;

using ConnectionLayout = Layout<rtp_connection_params,
    Field<0, &rtp_connection_params::remote_addr>, Field<4, &rtp_connection_params::remote_port>,
    Field<8, &rtp_connection_params::local_addr>, Field<12, &rtp_connection_params::local_port>,
    Field<14, &rtp_connection_params::rx_pt>, Field<16, &rtp_connection_params::tx_pt>,
    Field<18, &rtp_connection_params::packet_factor>, Field<20, &rtp_connection_params::vad>,
    Field<21, &rtp_connection_params::crate>, Field<24, &rtp_connection_params::ssrc>,
    Field<36, &rtp_connection_params::ttl>, Field<40, &rtp_connection_params::tos>,
    Field<44, &rtp_connection_params::rx_static_pt>, Field<48, &rtp_connection_params::rx_clock_rate>,
    Field<52, &rtp_connection_params::rx_dynamic>, Field<56, &rtp_connection_params::tx_static_pt>,
    Field<60, &rtp_connection_params::tx_clock_rate>, Field<64, &rtp_connection_params::tx_dynamic>>;

using ChannelLayout = Layout<rtp_channel_info, Field<0, &rtp_channel_info::tdm>,
    Field<4, &rtp_channel_info::dev_no>, Field<8, &rtp_channel_info::chn>, Field<12, &rtp_channel_info::bss_enable>>;

// Both attach record types are expected to have members named fd_rtp and pid_rtp, at offsets 0 and
// 4.
template <class Attach>
using AttachLayout = Layout<Attach, Field<0, &Attach::fd_rtp>, Field<4, &Attach::pid_rtp>>;

using ExtInitLayout = Layout<rtp_ext_init_params, Field<0, &rtp_ext_init_params::etype>,
    Field<4, &rtp_ext_init_params::ka_enable>, Field<8, &rtp_ext_init_params::ka_payload_type>,
    Field<12, &rtp_ext_init_params::ka_packets>, Field<16, &rtp_ext_init_params::ka_sigtime>>;

// Field lines of the multi-line text forms: two blanks, then the label.
constexpr const char kIndent[] = "  ";

// Shared by both attach records, so their text forms differ only in the name that opens them.
template <class Attach>
std::ostream& PrintAttach(std::ostream& out, const char* name, const Attach& a) {
  return out << name << "{" << '\n'
             << kIndent << " fd_rtp = " << a.fd_rtp << '\n'
             << kIndent << " pid_rtp = " << a.pid_rtp << '\n'
             << "}";
}

}  // namespace

rtp_connection_params::Bytes rtp_connection_params::pack() const { return ConnectionLayout::pack(*this); }
rtp_connection_params rtp_connection_params::unpack(const Bytes& b) { return ConnectionLayout::unpack(b); }

rtp_channel_info::Bytes rtp_channel_info::pack() const { return ChannelLayout::pack(*this); }
rtp_channel_info rtp_channel_info::unpack(const Bytes& b) { return ChannelLayout::unpack(b); }

rtp_attach_session_params::Bytes rtp_attach_session_params::pack() const {
  return AttachLayout<rtp_attach_session_params>::pack(*this);
}
rtp_attach_session_params rtp_attach_session_params::unpack(const Bytes& b) {
  return AttachLayout<rtp_attach_session_params>::unpack(b);
}

rtp_ext_attach_session_params::Bytes rtp_ext_attach_session_params::pack() const {
  return AttachLayout<rtp_ext_attach_session_params>::pack(*this);
}
rtp_ext_attach_session_params rtp_ext_attach_session_params::unpack(const Bytes& b) {
  return AttachLayout<rtp_ext_attach_session_params>::unpack(b);
}

rtp_ext_init_params::Bytes rtp_ext_init_params::pack() const { return ExtInitLayout::pack(*this); }
rtp_ext_init_params rtp_ext_init_params::unpack(const Bytes& b) { return ExtInitLayout::unpack(b); }

// Only the fields that matter for reading the media stream are printed; addresses, ports, ttl,
// tos, vad and crate are left out.
std::ostream& operator<<(std::ostream& out, const rtp_connection_params& p) {
  out << "rtp_connection_params" << "{" << '\n';
  out << kIndent << " packet_factor = " << p.packet_factor << '\n';
  // When rx_dynamic is set, the value under the "rx_pt" label is rx_static_pt, followed by its
  // clock rate; otherwise it is rx_pt alone.
  if (p.rx_dynamic) {
    out << kIndent << " rx_pt = " << p.rx_static_pt << '\n';
    out << kIndent << " rx_clock_rate = " << p.rx_clock_rate << '\n';
  } else {
    out << kIndent << " rx_pt = " << p.rx_pt << '\n';
  }
  // The same choice as for rx: with tx_dynamic set, tx_static_pt and tx_clock_rate are printed,
  // otherwise only tx_pt.
  if (p.tx_dynamic) {
    out << kIndent << " tx_pt = " << p.tx_static_pt << '\n';
    out << kIndent << " tx_clock_rate = " << p.tx_clock_rate << '\n';
  } else {
    out << kIndent << " tx_pt = " << p.tx_pt << '\n';
  }
  out << kIndent << " ssrc = " << p.ssrc << '\n';
  return out << "}";
}

// A one-line form, unlike the other records; bss_enable is not printed.
std::ostream& operator<<(std::ostream& out, const rtp_channel_info& p) {
  return out << "rtp_channel_info" << " {" << " tdm=" << p.tdm << " dev_no=" << p.dev_no
             << " chn=" << p.chn << " }";
}

std::ostream& operator<<(std::ostream& out, const rtp_attach_session_params& p) {
  return PrintAttach(out, "rtp_attach_session_params", p);
}

std::ostream& operator<<(std::ostream& out, const rtp_ext_attach_session_params& p) {
  return PrintAttach(out, "rtp_ext_attach_session_params", p);
}

// Only etype is printed; the keep-alive fields are left out.
std::ostream& operator<<(std::ostream& out, const rtp_ext_init_params& p) {
  return out << "rtp_ext_init_params" << "{" << '\n'
             << kIndent << " etype = " << p.etype << '\n'
             << "}";
}
