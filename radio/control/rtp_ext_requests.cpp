/*
 * Binds the two engine records to their byte layouts through Driver::Layout. The packet-info
 * record puts ssrc at offset 0 and address at offset 4 within its 12 bytes. The filter record puts
 * the address at offset 0 within its 8 bytes.
 */
#include "radio/control/rtp_ext_requests.h"

namespace {

using Driver::Field;
using Driver::Layout;

using PacketInfoLayout =
    Layout<rtp_ext_packet_info, Field<0, &rtp_ext_packet_info::ssrc>, Field<4, &rtp_ext_packet_info::address>>;
using FilterLayout = Layout<rtp_ext_filter, Field<0, &rtp_ext_filter::address>>;

}  // namespace

rtp_ext_packet_info::Bytes rtp_ext_packet_info::pack() const { return PacketInfoLayout::pack(*this); }
rtp_ext_packet_info rtp_ext_packet_info::unpack(const Bytes& b) { return PacketInfoLayout::unpack(b); }

rtp_ext_filter::Bytes rtp_ext_filter::pack() const { return FilterLayout::pack(*this); }
rtp_ext_filter rtp_ext_filter::unpack(const Bytes& b) { return FilterLayout::unpack(b); }
