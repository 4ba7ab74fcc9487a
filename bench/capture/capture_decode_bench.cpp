// kelvad-ctl decode's rate in messages per second over a generated control
// link: 2000 exchanges (a command, its answer and, every tenth, two stream
// announcements), one TPKT frame per segment, every segment acknowledged.
// Measured from segments already parsed (reassembly, cutting, PER decode
// and value-notation print) and from a pcapng file (the capture library
// and the frame parsing as well). The print goes to a stream that drops it.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "asn1/per/coder_env.h"
#include "asn1/values/avn_decoder.h"
#include "protocol/lgcp/LGCP.h"
#include "tests/tcp_capture.h"
#include "tools/ctl/capture_decoder.h"
#include "tools/ctl/capture_reader.h"
#include "tools/ctl/tcp_segment.h"

namespace {

using test_tcp_capture::Bytes;

// With no put area, every character reaches overflow. Returning c rather than eof keeps the stream
// from failing while it discards the print.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// Aborts if the text does not parse. The TPKT length counts the four header bytes, so a 10-byte
// payload gets the header 3, 0, 0, 14.
Bytes FrameOf(const std::string& text) {
  LGCP::Message message;
  if (!ASN1::readValueNotation(text, message)) std::abort();
  Bytes payload;
  ASN1::CoderEnv().encode(message, std::back_inserter(payload));
  const size_t length = payload.size() + 4;
  payload.insert(payload.begin(), {3, 0, uint8_t(length >> 8), uint8_t(length)});
  return payload;
}

// messages is how many messages a full decode of records must count.
struct Capture {
  std::vector<test_tcp_capture::Record> records;
  size_t messages = 0;
};

// Built once on first use and shared by both benchmarks, so generating the link is never timed.
// 200 exchanges of four messages and 1800 of two give 4400 messages.
const Capture& Generated() {
  static const Capture capture = [] {
    Capture c;
    // The server side uses port 20001, the port later passed in DecodeOptions. Commands are sent
    // with true and answers and announcements with false.
    test_tcp_capture::Conversation talk({0x7F000001, 40000}, {0x7F000001, 20001});
    talk.Open();
    for (int i = 0; i < 2000; ++i) {
      const std::string seq = std::to_string(i);
      if (i % 10 == 0) {
        talk.Send(true, FrameOf("{ seq " + seq + ", slot 10, pdu command : create : trunk : { trunk 0, timeslot 5 } }"));
        talk.Send(false, FrameOf("{ seq " + seq + ", slot 10, pdu response : success : NULL }"));
        talk.Send(false, FrameOf("{ slot 10, pdu signal : transmitter : active : 5 }"));
        talk.Send(false, FrameOf("{ slot 10, pdu signal : receiver : active : 5 }"));
        c.messages += 4;
      } else {
        talk.Send(true, FrameOf("{ seq " + seq + ", pdu command : ping : NULL }"));
        talk.Send(false, FrameOf("{ seq " + seq + ", pdu response : success : NULL }"));
        c.messages += 2;
      }
    }
    talk.Close();
    c.records = talk.records();
    return c;
  }();
  return capture;
}

// Frames are parsed once before timing, and only those reported as kTcp are kept. Each iteration
// uses a fresh decoder so that no reassembly state carries over, with times that rise by one per
// segment.
void BM_DecodeSegments(benchmark::State& state) {
  const Capture& capture = Generated();
  std::vector<ctl::TcpSegment> segments;
  for (const auto& r : capture.records) {
    ctl::TcpSegment s;
    if (ctl::ParseTcpFrame(ctl::kLinkEthernet, r.frame.data(), r.frame.size(), s) == ctl::ParseResult::kTcp)
      segments.push_back(s);
  }
  NullBuffer sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    ctl::CaptureDecoder decoder(ctl::DecodeOptions{20001, {}}, out);
    int64_t time = 0;
    for (const auto& s : segments) decoder.Segment(s, ++time);
    decoder.Finish(++time);
    // A count short of the generated total means messages were dropped.
    if (decoder.counts().messages != capture.messages) state.SkipWithError("messages lost");
  }
  // kIsRate divides iterations times messages by the elapsed time, giving messages per second.
  state.counters["messages_per_second"] =
      benchmark::Counter(double(state.iterations() * capture.messages), benchmark::Counter::kIsRate);
}

void BM_DecodeCaptureFile(benchmark::State& state) {
  const Capture& capture = Generated();
  // The pid keeps concurrent runs from sharing a file.
  const std::string path = "/tmp/kelvad-capture-bench-" + std::to_string(::getpid()) + ".pcapng";
  test_tcp_capture::WritePcapng(path, capture.records);
  NullBuffer sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    ctl::CaptureDecoder decoder(ctl::DecodeOptions{20001, {}}, out);
    // Packets are fed in file order, with the timestamp and link type the reader reports.
    const ctl::CaptureEnd end = ctl::ReadCaptureFile(path, [&](const ctl::CapturedPacket& p) {
      decoder.Packet(p.time_us, p.link_type, p.data, p.captured);
    });
    decoder.Finish(0);
    // opened false means the file could not be read at all.
    if (!end.opened || decoder.counts().messages != capture.messages) state.SkipWithError("capture not decoded");
  }
  std::remove(path.c_str());
  state.counters["messages_per_second"] =
      benchmark::Counter(double(state.iterations() * capture.messages), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCaptureFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
