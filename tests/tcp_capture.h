#pragma once
// Test helpers that make captures of TCP conversations by hand: Ethernet,
// IPv4 and TCP headers around a payload, and a pcapng file of such frames.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_tcp_capture {

using Bytes = std::vector<uint8_t>;

enum Flags : uint8_t { kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10 };

struct Side {
  uint32_t address;  // IPv4, host order
  uint16_t port;
};

// One Ethernet frame holding an IPv4 packet with a TCP segment (no options;
// checksums left zero, the reader under test does not check them).
inline Bytes TcpFrame(const Side& from, const Side& to, uint32_t seq, uint32_t ack, uint8_t flags,
                      const Bytes& payload = {}) {
  Bytes f(14, 0);
  f[12] = 0x08;  // IPv4
  const size_t total = 20 + 20 + payload.size();
  auto put16 = [&](uint16_t v) {
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v));
  };
  auto put32 = [&](uint32_t v) {
    put16(uint16_t(v >> 16));
    put16(uint16_t(v));
  };
  f.push_back(0x45);
  f.push_back(0);
  put16(uint16_t(total));
  put32(0);  // id, no fragmenting
  f.push_back(64);
  f.push_back(6);
  put16(0);
  put32(from.address);
  put32(to.address);
  put16(from.port);
  put16(to.port);
  put32(seq);
  put32(ack);
  f.push_back(0x50);
  f.push_back(flags);
  put16(65535);
  put32(0);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

struct Record {
  uint64_t time_us;
  Bytes frame;
};

// A pcapng file: one section, one Ethernet interface, one enhanced packet
// block per record (time in microseconds), in host byte order.
inline void WritePcapng(const std::string& path, const std::vector<Record>& records) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // Section header block.
  u32(0x0A0D0D0A);
  u32(28);
  u32(0x1A2B3C4D);
  u16(1);
  u16(0);
  u32(0xFFFFFFFF);
  u32(0xFFFFFFFF);
  u32(28);
  // Interface description block: Ethernet, snap length 262144.
  u32(1);
  u32(20);
  u16(1);
  u16(0);
  u32(262144);
  u32(20);
  for (const Record& r : records) {
    const uint32_t padded = uint32_t((r.frame.size() + 3) & ~size_t(3));
    const uint32_t length = 32 + padded;
    u32(6);
    u32(length);
    u32(0);
    u32(uint32_t(r.time_us >> 32));
    u32(uint32_t(r.time_us));
    u32(uint32_t(r.frame.size()));
    u32(uint32_t(r.frame.size()));
    out.write(reinterpret_cast<const char*>(r.frame.data()), std::streamsize(r.frame.size()));
    for (size_t i = r.frame.size(); i < padded; ++i) out.put('\0');
    u32(length);
  }
}

// A conversation on one connection with sequence numbers kept: the
// handshake, data either way, and the close, as frames in order.
class Conversation {
 public:
  Conversation(Side client, Side server, uint64_t start_us = 1700000000000000ull)
      : client_(client), server_(server), time_(start_us) {}

  void Open() {
    Add(true, client_seq_++, 0, kSyn);
    Add(false, server_seq_++, client_seq_, kSyn | kAck);
    Add(true, client_seq_, server_seq_, kAck);
  }
  // Data from the client (true) or the server, acknowledged by the other.
  void Send(bool from_client, const Bytes& data) {
    uint32_t& seq = from_client ? client_seq_ : server_seq_;
    Add(from_client, seq, from_client ? server_seq_ : client_seq_, kPsh | kAck, data);
    seq += uint32_t(data.size());
    Add(!from_client, from_client ? server_seq_ : client_seq_, seq, kAck);
  }
  void Close() {
    Add(true, client_seq_++, server_seq_, kFin | kAck);
    Add(false, server_seq_++, client_seq_, kFin | kAck);
    Add(true, client_seq_, server_seq_, kAck);
  }
  const std::vector<Record>& records() const { return records_; }
  std::vector<Record>& records() { return records_; }

 private:
  void Add(bool from_client, uint32_t seq, uint32_t ack, uint8_t flags, const Bytes& data = {}) {
    records_.push_back({time_, from_client ? TcpFrame(client_, server_, seq, ack, flags, data)
                                           : TcpFrame(server_, client_, seq, ack, flags, data)});
    time_ += 1000;
  }

  Side client_, server_;
  uint64_t time_;
  uint32_t client_seq_ = 1000;
  uint32_t server_seq_ = 0xFFFFFF00u;  // wraps within the conversation
  std::vector<Record> records_;
};

// A message as kelvad-ctl decode prints it: its direction ("controller->
// gateway") and its value notation on one line, blanks collapsed.
struct Decoded {
  std::string direction;
  std::string text;
  bool operator==(const Decoded&) const = default;
};

inline std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The messages of decode's output: a line ending in "DIRECTION: " followed
// by the value's lines up to a line "}".
inline std::vector<Decoded> DecodedMessages(const std::string& output) {
  std::vector<Decoded> all;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line.compare(line.size() - 2, 2, ": ") != 0) continue;
    const size_t space = line.rfind(' ', line.size() - 3);
    Decoded d{line.substr(space + 1, line.size() - space - 3), ""};
    std::string value;
    while (std::getline(in, line)) {
      value += line + "\n";
      if (line == "}") break;
    }
    d.text = OneLine(value);
    all.push_back(d);
  }
  return all;
}

}  // namespace test_tcp_capture
