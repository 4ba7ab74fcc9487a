/*
 * Builds three fixed example messages: two control messages and one monitoring message. Each
 * function fills a fresh message through chained reference-returning get_ accessors, from the
 * message down to the leaf being set, and returns it by value, so the functions share no state and
 * may be called in any order. fillHeader is a helper used twice by the radio request, so its
 * status and its receive command carry the same PTT and squelch header.
 */
#pragma once
// Control and monitoring messages as the gateway sends them, built once for
// the codec benchmark and for the fuzzers' seeds.
#include <string>

#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"

namespace protocol_examples {

// The resources report of a fully equipped board: every count, the driver
// version, five mixer units and eight echo buses.
inline LGCP::Message ResourcesSignal() {
  LGCP::Message m;
  // Both control examples use sequence number 0; this one sets no slot, while RadioRequestSignal
  // sets slot 12.
  m.set_seq(ASN1::INTEGER(0));
  // r is a reference into m, so every setter below writes into the message that is returned.
  LGCP::Resources& r = m.get_pdu().get_signal().get_query();
  r.set_boardMajor(ASN1::INTEGER(3));
  r.set_boardMinor(ASN1::INTEGER(1));
  ACP::VersionInfo& version = r.get_drvVersion();
  version.set_type(ACP::BuildType(ACP::BuildType::release));
  version.set_version(ASN1::IA5String("4.2.17"));
  version.set_date(ASN1::IA5String("2026-11-30"));
  version.set_revision(ASN1::INTEGER(48213));
  r.set_rtp_g729(ASN1::INTEGER(120));
  r.set_rtp_g723(ASN1::INTEGER(96));
  r.set_rtp_g711(ASN1::INTEGER(240));
  r.set_rtp_g711mcc(ASN1::INTEGER(60));
  r.set_modem(ASN1::INTEGER(32));
  // Five mixer entries, units 0 through 4, with identical capacities; each is built as a local and
  // copied into the list by push_back.
  for (int unit = 0; unit < 5; ++unit) {
    LGCP::MixerResources_subtype mixer;
    mixer.set_unit(ASN1::INTEGER(unit));
    mixer.set_tdm_inputs(ASN1::INTEGER(256));
    mixer.set_tdm_outputs(ASN1::INTEGER(256));
    mixer.set_mixer_inputs(ASN1::INTEGER(512));
    mixer.set_dpu_per_mixer(ASN1::INTEGER(4));
    mixer.set_dpu_per_ec(ASN1::INTEGER(2));
    mixer.set_dpu_per_lms(ASN1::INTEGER(3));
    r.get_mixer().push_back(mixer);
  }
  r.set_mux(ASN1::BOOLEAN(true));
  r.set_mcc_data(ASN1::INTEGER(64));
  r.set_mcc_bri(ASN1::INTEGER(16));
  r.set_mcc_trans(ASN1::INTEGER(64));
  // Bus values step by 128, giving 0, 128, 256 and so on up to 896 for buses 0 to 7.
  for (int bus = 0; bus < 8; ++bus) r.get_echoBus().push_back(ASN1::INTEGER(bus * 128));
  r.set_t38_instances(ASN1::INTEGER(30));
  r.set_digital_modems(ASN1::INTEGER(30));
  r.set_lin16(ASN1::INTEGER(60));
  r.set_universal(ASN1::INTEGER(200));
  r.set_rtp_g722(ASN1::INTEGER(60));
  return m;
}

// Sets every header field to a fixed PTT-on, squelch-on state, with only the PTT id varying; pttId
// is converted to unsigned because the ptt_id value type is built from one.
inline void fillHeader(TERM::ED137RadioHeader& h, int pttId) {
  h.set_ptt(TERM::ED137RadioPTT(TERM::ED137RadioPTT::normal_ptt_on));
  h.set_squ(TERM::ED137RadioSQU(TERM::ED137RadioSQU::squ_on));
  h.set_ptt_id(TERM::ED137RadioHeader::ptt_id::value_type(unsigned(pttId)));
  h.set_ptt_mute(ASN1::BOOLEAN(false));
  h.set_ptt_summation(ASN1::BOOLEAN(true));
  h.set_sct(ASN1::BOOLEAN(false));
}

// A radio slot's ED-137 request: its status with the radio's response and
// signal quality, and the receive command for its session.
inline LGCP::Message RadioRequestSignal() {
  LGCP::Message m;
  m.set_seq(ASN1::INTEGER(0));
  // The slot goes through the slot field's own value type, built from an unsigned literal, as
  // ptt_id and the SSRC do below.
  m.set_slot(LGCP::Message::slot::value_type(12u));
  TERM::RtpRadioRequest& req = m.get_pdu().get_signal().get_rtpExt();
  TERM::ED137RadioStatus& status = req.get_status().get_ed_137();
  // Id 7 matches the response's ptt_id below and the receive command's header, so all three agree.
  fillHeader(status.get_header(), 7);
  TERM::ED137RadioResponse& response = status.get_radio_response();
  response.set_type(TERM::ED137RadioType(TERM::ED137RadioType::radio_txrx));
  response.set_txrxmode(TERM::ED137RadioTxRxMode(TERM::ED137RadioTxRxMode::txrx));
  response.set_bss(TERM::ED137RadioBSSMethod(TERM::ED137RadioBSSMethod::rssi));
  response.set_r2s_keepalive_period(TERM::ED137RadioResponse::r2s_keepalive_period::value_type(200u));
  response.set_ptt_id(TERM::ED137RadioResponse::ptt_id::value_type(7u));
  TERM::ED137RadioExtensionSQI& sqi = status.get_sqi();
  sqi.set_bss_method(TERM::ED137RadioBSSMethod(TERM::ED137RadioBSSMethod::rssi));
  sqi.set_bss_quality(TERM::ED137RadioExtensionSQI::bss_quality::value_type(21u));
  TERM::ED137RadioModifier& modifier = req.get_request().get_ed_137();
  modifier.get_addr().set_session_addr(ASN1::IA5String("10.20.30.40"));
  modifier.get_addr().set_session_ssrc(TERM::RadioModifierAddr::session_ssrc::value_type(0x5A17C0DEu));
  TERM::ED137RadioRxCommand& rx = modifier.get_params().get_rx();
  fillHeader(rx.get_header(), 7);
  // The receive command reuses the same header, but its signal quality uses agc and 17, while the
  // status reports rssi and 21.
  rx.get_sqi().set_bss_method(TERM::ED137RadioBSSMethod(TERM::ED137RadioBSSMethod::agc));
  rx.get_sqi().set_bss_quality(TERM::ED137RadioExtensionSQI::bss_quality::value_type(17u));
  req.set_rx_delay(ASN1::INTEGER(40));
  req.set_tx_delay(ASN1::INTEGER(20));
  req.set_bss_enable(ASN1::BOOLEAN(true));
  return m;
}

// {pdu command snmp-set {commands {{uniq 1, id name {...}, value "2"}}}}
inline MON::Message SnmpSetCommand() {
  MON::Message m;
  MON::SnmpSetCommand command;
  command.set_uniq(ASN1::INTEGER(1));
  MON::IniName& name = command.get_id().get_name();
  name.set_section(ASN1::IA5String("e1"));
  name.set_name(ASN1::IA5String("state"));
  name.set_index(ASN1::INTEGER(2));
  command.set_value(ASN1::IA5String("2"));
  // The command is a local copied into the snmp-set command list, which therefore holds exactly
  // one element.
  m.get_pdu().get_command().get_snmp_set().get_commands().push_back(command);
  return m;
}

} // namespace protocol_examples
