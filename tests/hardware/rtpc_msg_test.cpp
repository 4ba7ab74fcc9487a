// RTCP packets of the RTP slot: an empty receiver report leads, the SDES and
// BYE inside keep their layout, long texts are cut and small buffers give
// nothing rather than a broken packet; each session has a CNAME of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "hardware/rtp/rtcp_cname.h"
#include "hardware/rtp/rtpc_msg.h"
#include "hardware/rtp/rtp_events.h"

namespace rtpc_msg_test {

std::vector<uint8_t> Encode(const RTPC::Msg& msg, size_t room = RTPC::Msg::kBufferSize) {
  std::vector<uint8_t> buf(room + 16, 0xEE);
  const size_t n = msg.Encode(buf.data(), room);
  for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the room at " << i;
  buf.resize(n);
  return buf;
}

size_t Words(const std::vector<uint8_t>& b, size_t at) { return (size_t(b[at + 2]) << 8 | b[at + 3]) + 1; }

TEST(Rtcp, SdesItemsAfterAnEmptyReceiverReport) {
  RTPC::SDES sdes(0xA1B2C3D4);
  sdes.Add(RTPC::SDES::cname, "abc");
  sdes.Add(RTPC::SDES::email, "");
  const auto b = Encode(sdes);
  const std::vector<uint8_t> expected = {0x80, 201, 0, 1, 0xA1, 0xB2, 0xC3, 0xD4,  // RR, no blocks
                                         0x81, 202, 0, 3, 0xA1, 0xB2, 0xC3, 0xD4,  // SDES, 4 words
                                         1,    3,   'a', 'b', 'c', 3, 0, 0};         // items, end byte, padding
  EXPECT_EQ(b, expected);
}

TEST(Rtcp, LongTextsAreCutAndItemsThatDoNotFitAreLeftOut) {
  RTPC::SDES sdes(1);
  sdes.Add(RTPC::SDES::cname, std::string(300, 'x'));
  sdes.Add(RTPC::SDES::phone, std::string(100, 'y'));
  auto b = Encode(sdes);
  ASSERT_GE(b.size(), 16u + 2 + 255);
  EXPECT_EQ(b[17], 255) << "cut to 255";
  EXPECT_EQ(Words(b, 8) * 4, b.size() - 8);
  EXPECT_EQ(b.size() % 4, 0u);

  // Room for the header and the first item only.
  b = Encode(sdes, 8 + 8 + 2 + 255 + 1 + 3);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[16 + 2 + 255], 0) << "end of items right after the first";
  EXPECT_EQ(Words(b, 8) * 4, b.size() - 8);

  // Fewer than 12 bytes of room for the SDES: the SSRC only.
  b = Encode(sdes, 8 + 8 + 3);
  EXPECT_EQ(b.size(), 16u);
  EXPECT_EQ(Words(b, 8), 2u);
  EXPECT_TRUE(Encode(sdes, 15).empty()) << "nothing rather than half a packet";
}

TEST(Rtcp, AnItemIsWrittenOnlyWhereItsRoundedSizeStillFits) {
  // A one-byte item leaves the list at 11 bytes; a two-byte item after it
  // rounds to 8 bytes, so it needs 19 bytes of SDES room, not the 16 its
  // bytes and the end byte take.
  RTPC::SDES sdes(9);
  sdes.Add(RTPC::SDES::cname, "a");
  sdes.Add(RTPC::SDES::email, "bc");
  struct Case {
    size_t room;        // for the whole compound packet: 8 bytes of receiver report first
    size_t sdes_bytes;  // what the SDES packet takes
    int items;
  };
  for (const Case& c : std::vector<Case>{{8 + 12, 12, 1}, {8 + 16, 12, 1}, {8 + 19, 12, 1}, {8 + 20, 16, 2}}) {
    SCOPED_TRACE(c.room);
    const auto b = Encode(sdes, c.room);
    ASSERT_EQ(b.size(), 8 + c.sdes_bytes);
    EXPECT_EQ(Words(b, 8) * 4, c.sdes_bytes);
    EXPECT_EQ(b[16], RTPC::SDES::cname);
    EXPECT_EQ(b[19], c.items == 2 ? RTPC::SDES::email : 0) << "the second item, or the end of the list";
  }
}

TEST(Rtcp, ByeCarriesItsReasonPaddedToAWord) {
  const auto b = Encode(RTPC::BYE(0x01020304, "session end"));
  ASSERT_EQ(b.size(), 28u);
  EXPECT_EQ(b[8], 0x81);
  EXPECT_EQ(b[9], 203);
  EXPECT_EQ(Words(b, 8), 5u);
  EXPECT_EQ(b[16], 11);
  EXPECT_EQ(std::string(b.begin() + 17, b.end()), std::string("session end"));
  EXPECT_EQ(Encode(RTPC::BYE(7, "")).size(), 16u) << "no reason, no reason field";
  const auto cut = Encode(RTPC::BYE(7, std::string(40, 'r')), 8 + 8 + 12);
  ASSERT_EQ(cut.size(), 28u);
  EXPECT_EQ(cut[16], 11) << "cut to the room left";
}

// The CNAME names the session: its own address (given, or the one the
// system sends to the peer from) and its local RTP port.
TEST(Rtcp, TheCanonicalNameIsTheSessionsOwnAddressAndPort) {
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  loopback.sin_port = htons(9);
  struct Case {
    uint32_t local;
    uint16_t port;
    const char* name;
  };
  for (const Case& c : {Case{0x0A000002, 5004, "kelvad-5004@10.0.0.2"}, Case{0xC0A8FF01, 65534, "kelvad-65534@192.168.255.1"},
                        Case{0, 4000, "kelvad-4000@127.0.0.1"}, Case{0, 4002, "kelvad-4002@127.0.0.1"}})
    EXPECT_EQ(RTPC::CanonicalName(c.local, c.port, loopback), c.name);

  const auto b = Encode(RTPC::ProductSDES(0x11223344, "kelvad-4000@127.0.0.1"));
  ASSERT_GE(b.size(), 18u + 21);
  EXPECT_EQ(b[16], RTPC::SDES::cname) << "the CNAME first";
  EXPECT_EQ(std::string(b.begin() + 18, b.begin() + 18 + b[17]), "kelvad-4000@127.0.0.1");
}

TEST(RtpEvents, OnlyWholeRecordsAndPacketDetectionGiveSignals) {
  std::vector<uint8_t> r(36, 0);
  r[3] = 1;
  r[7] = 5;
  r[10] = 0x01;  // timeout 256
  const auto record = Rtp::ReadEvent(r.data(), r.size());
  ASSERT_TRUE(record);
  const auto event = Rtp::SignalOf(*record);
  ASSERT_TRUE(event);
  ASSERT_TRUE(event->is_pd());
  EXPECT_EQ(event->get_pd().get_value().getValue(), 5);
  EXPECT_EQ(event->get_pd().get_timeout().getValue(), 256);
  EXPECT_FALSE(Rtp::ReadEvent(r.data(), 35));
  EXPECT_FALSE(Rtp::ReadEvent(r.data(), 37));
  r[3] = 2;
  EXPECT_FALSE(Rtp::SignalOf(*Rtp::ReadEvent(r.data(), r.size())));
}

}  // namespace rtpc_msg_test
