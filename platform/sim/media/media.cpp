/*
 * Runs the board's audio in fixed ticks. Each tick takes in what RTP streams received and works
 * out every channel's audio by following the HAL switch routes back to their inputs. It records
 * what each line channel's far end hears, then hands the switched audio to RTP streams and MCC
 * audio receivers. inputs_ caches each channel's audio for one tick, and mixing_ together with a
 * hop limit stops routing loops. Ticks come from a real-time thread holding the board's mutex,
 * from clock_advanced while real time is held, or from the tick command; the RTP model's session
 * callbacks keep one stream per channel.
 */
#include "platform/sim/media/media.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/media/g711.h"
#include "platform/sim/media/resource_channels.h"
#include "platform/sim/media/rtp_ext.h"
#include "platform/sim/system/hal.h"
#include "platform/sim/lines/lines.h"
#include "platform/sim/lines/mcc.h"
#include "platform/sim/board/models.h"

namespace platform::sim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(kTickMs);
// Ticks run in one hold of the board's lock when the thread is behind; it
// lets go between bursts so that the daemon's requests are not kept waiting.
constexpr int64_t kBurstTicks = 10;
// Lag beyond which media time skips instead of catching up: only a process
// stopped for seconds falls this far behind.
constexpr int64_t kMaxLagTicks = 500;
// Switch hops followed from a destination to the channel that feeds it.
constexpr int kMaxHops = 8;
// Byte for a destination with no route; heard rings start filled with it so history never written
// shows as such.
constexpr uint8_t kNothing = HalModel::kNothingByte;

TickAudio filled(uint8_t byte) {
  TickAudio a;
  a.fill(byte);
  return a;
}

// Two lower-case hex digits per byte: {0xD5, 0x0A} gives "d50a".
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

// A signed whole number of dBm0, -60..3.
bool parse_level(std::string_view word, double& out) {
  int v = 0;
  if (!parse_whole(word, v) || v < -60 || v > 3) return false;
  out = v;
  return true;
}

// "e1 T S" is channel T * 32 + S; "bri L TS" is channel L * 4 + TS, as the
// trunk slots number them.
bool parse_channel(const Args& args, size_t& pos, int& channel, std::string& why) {
  LineAddress line;
  if (!parse_line_address(args, pos, line, why)) return false;
  if (line.kind == LineAddress::Kind::e1) {
    // Example: e1 1 5 is channel 37.
    channel = line.trunk * LinesModel::kE1Timeslots + line.timeslot;
    return true;
  }
  long long ts = 0;
  // The comma expression sets why and returns false. Example: bri 2 3 is channel 2 * 4 + 3 = 11.
  if (pos >= args.size() || !parse_number(args[pos], 3, ts)) return why = "bri needs a timeslot 0..3", false;
  ++pos;
  channel = line.trunk * 4 + int(ts);
  return true;
}

}  // namespace

// mixer and mcc may be null; every use of mixer_ and mcc_ checks for that first.
MediaModel::MediaModel(SimBoard& board, HalModel& hal, RtpModel& rtp, LinesModel& lines, const MixerModel* mixer,
                       MccModel* mcc)
    : board_(board), hal_(hal), rtp_(rtp), mixer_(mixer), mcc_(mcc) {
  for (auto& ring : heard_) ring.fill(kNothing);
  // Registers for session callbacks; stop clears this registration before the RTP model goes.
  rtp_.watch(this);
  lines.add_verb(
      "send", [this](const Args& args) { return send_verb(args); },
      {"send e1 T S|bri L TS tone HZ [DBM0] (the far end sends a sine, HZ 1..3999, level -60..3 dBm0, "
       "default -10)",
       "send e1 T S|bri L TS constant 0xHH (the far end sends one byte over and over)",
       "send e1 T S|bri L TS silence (the far end sends A-law silence 0xD5, as it does at first)"});
  lines.add_verb(
      "receive", [this](const Args& args) { return receive_verb(args); },
      {"receive e1 T S|bri L TS [N] (channel=C heard=MS last=HEX of the last N bytes the far end got, "
       "default 16, at most 800, tone=HZ|none level=DBM0 over the last 100 ms)"});
}

// The board's other models may be gone already: only our own state here.
MediaModel::~MediaModel() {
  // The thread is joined before the streams go, so no tick runs against a stream being destroyed.
  stop_thread();
  streams_.clear();
}

// Every model still stands when the board calls this.
void MediaModel::stop() {
  stop_thread();
  streams_.clear();
  running_ = false;
  rtp_.watch(nullptr);
}

void MediaModel::set_running(bool on) {
  if (on == running_) return;
  // running_ is set before the existing sessions are replayed, because session_started ignores
  // calls while media is off.
  running_ = on;
  if (!on) {
    stop_thread();
    streams_.clear();
    return;
  }
  for (const RtpModel::Session* s : rtp_.sessions()) session_started(*s);
  start_thread();
}

void MediaModel::session_started(const RtpModel::Session& s) {
  if (!running_) return;
  // operator[] makes an empty slot on first use. A second session on the same channel reuses the
  // stream and switches its record.
  auto& stream = streams_[s.channel];
  if (!stream)
    stream = std::make_unique<RtpStream>(s.channel, s.record);
  else
    stream->use(s.record);
  stream->owner = &s;
  stream->extensions = board_.model_as<RtpExtModel>("rtpext");
}

void MediaModel::session_ended(const RtpModel::Session& s) {
  auto it = streams_.find(s.channel);
  if (it == streams_.end() || it->second->owner != &s) return;
  // An older session on the channel (one begun again keeps the first open)
  // carries on; otherwise the stream and its socket go now.
  const RtpModel::Session* other = nullptr;
  // Takes the last other session on the same channel in the RTP model's order.
  for (const RtpModel::Session* o : rtp_.sessions())
    if (o != &s && o->channel == s.channel) other = o;
  if (!other) {
    streams_.erase(it);
    return;
  }
  it->second->use(other->record);
  it->second->owner = other;
}

void MediaModel::set_far_end(int channel, FarEnd far_end) {
  // A fresh tone generator is built from hz and dbm0 each time a tone is set.
  if (far_end.kind == FarEnd::Kind::tone) far_end.tone.emplace(far_end.hz, far_end.dbm0);
  far_ends_[channel] = std::move(far_end);
}

RtpStream* MediaModel::stream_on(int channel) {
  auto it = streams_.find(channel);
  return it == streams_.end() ? nullptr : it->second.get();
}

// What a channel brings into the switch this tick: a line's far end, an RTP
// stream's received audio, or what a shared bus channel carries.
const TickAudio& MediaModel::input(int channel, int depth) {
  // Each channel is worked out once per tick, so a channel feeding several destinations gives them
  // all the same bytes, and a far end's tone generator advances only once.
  if (auto it = inputs_.find(channel); it != inputs_.end()) return it->second;
  TickAudio audio = filled(kNothing);
  if (channel >= 0 && channel < kLineChannels) {
    // A line channel with no far end set carries A-law silence, not kNothing.
    audio.fill(g711::kAlawSilence);
    if (auto it = far_ends_.find(channel); it != far_ends_.end()) {
      FarEnd& f = it->second;
      if (f.kind == FarEnd::Kind::constant) audio.fill(f.byte);
      if (f.kind == FarEnd::Kind::tone)
        for (uint8_t& b : audio) b = g711::alaw_from_linear(f.tone->next());
    }
  } else if (RtpStream* stream = stream_on(channel)) {
    stream->take(audio);
  } else if (std::vector<MixerModel::Source> sources; mixer_ && mixer_->sources_of(channel, sources)) {
    audio = mixed(channel, sources, depth);
  } else if (channel >= HalModel::kSharedFirst || ResourceChannels::board().carrier(channel)) {
    output(channel, audio, depth + 1);
  }
  // The result is cached even when it is kNothing, so a failed lookup is not repeated within the
  // tick.
  return inputs_[channel] = audio;
}

// Sources that nothing is switched into add nothing to the sum.
TickAudio MediaModel::mixed(int channel, const std::vector<MixerModel::Source>& sources, int depth) {
  // A channel already being mixed higher up the chain, or a chain past kMaxHops, yields silence,
  // which breaks routing loops through mixers.
  if (depth >= kMaxHops || !mixing_.insert(channel).second) return filled(g711::kAlawSilence);
  std::vector<TickAudio> heard;
  // The reserve keeps heard from reallocating, so the pointers stored in weighted stay valid while
  // sources are added.
  heard.reserve(sources.size());
  std::vector<std::pair<const TickAudio*, int32_t>> weighted;
  for (const MixerModel::Source& s : sources) {
    if (hal_.route(s.channel).what == HalModel::Route::What::nothing) continue;
    heard.emplace_back();
    output(s.channel, heard.back(), depth + 1);
    weighted.emplace_back(&heard.back(), s.gain);
  }
  mixing_.erase(channel);
  return MixerModel::mix(weighted);
}

void MediaModel::output(int destination, TickAudio& out, int depth) {
  const HalModel::Route r = hal_.route(destination);
  // A constant route fills the route's value; a source route follows the feeding channel's input
  // while under the hop limit; anything else gives kNothing.
  if (r.what == HalModel::Route::What::constant)
    out.fill(uint8_t(r.value));
  else if (r.what == HalModel::Route::What::source && depth < kMaxHops)
    out = input(r.value, depth);
  else
    out.fill(kNothing);
}

void MediaModel::tick() {
  // Streams take in their received audio before the cache is cleared. Transparent MCC channels are
  // then put into the fresh cache, so their audio is used instead of being worked out.
  for (auto& [channel, stream] : streams_) stream->receive();
  inputs_.clear();
  TickAudio audio;
  // Transparent MCC channels send at line rate whether or not the switch
  // routes them anywhere.
  if (mcc_)
    for (int ch : mcc_->audio_transmitters()) mcc_->take_audio(ch, inputs_[ch]);
  for (int ch = 0; ch < kLineChannels; ++ch) {
    output(ch, audio, 0);
    // Each line channel writes one tick of bytes at heard_at_ in its own ring; the position
    // advances once for all channels.
    std::copy(audio.begin(), audio.end(), heard_[size_t(ch)].begin() + long(heard_at_));
  }
  heard_at_ = (heard_at_ + kTickBytes) % kHeardBytes;
  // Every stream sends what the switch routes to its own channel as its destination.
  for (auto& [channel, stream] : streams_) {
    output(channel, audio, 0);
    stream->transmit(audio);
  }
  if (mcc_)
    for (int ch : mcc_->audio_receivers()) {
      output(ch, audio, 0);
      mcc_->give_audio(ch, audio);
    }
  ++ticks_;
}

void MediaModel::clock_advanced(uint32_t ms) {
  // Only runs while real time is held (the thread is idle then). Example with 10 ms ticks: 25 ms
  // arriving with nothing held gives two ticks and keeps 5 ms for next time.
  if (!running_ || !real_time_held()) return;
  held_ms_ += ms;
  while (held_ms_ >= uint32_t(kTickMs)) {
    tick();
    held_ms_ -= kTickMs;
  }
}

std::vector<uint8_t> MediaModel::heard(int channel, size_t n) const {
  n = std::min(n, kHeardBytes);
  std::vector<uint8_t> out(n);
  const auto& ring = heard_[size_t(channel)];
  // Oldest first, ending at the byte written last: n = 3 gives the three positions just before
  // heard_at_, wrapping round the ring.
  for (size_t i = 0; i < n; ++i) out[i] = ring[(heard_at_ + kHeardBytes - n + i) % kHeardBytes];
  return out;
}

void MediaModel::start_thread() {
  // After a fork the thread does not run in this process; the object is let go without join, since
  // destroying a joinable std::thread would terminate.
  if (thread_ && thread_pid_ != ::getpid()) (void)thread_.release();  // started before a fork: gone
  if (thread_) return;
  stopping_ = false;
  // The thread takes no signal: they are the daemon's loop's business.
  sigset_t all, before;
  // The new thread inherits the fully blocked mask; the caller's own mask is restored right after.
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::make_unique<std::thread>([this] { run_real_time(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  thread_pid_ = ::getpid();
}

// May be called with the board's lock held: the thread gives up waiting for
// the lock once it sees stopping_.
void MediaModel::stop_thread() {
  if (!thread_) return;
  // In a forked child there is no thread to join, so the object is only released.
  if (thread_pid_ != ::getpid()) {
    (void)thread_.release();
    return;
  }
  // Setting stopping_ before notify makes the predicate true, so the wait returns at once instead
  // of at the next tick.
  stopping_ = true;
  wake_.notify_all();
  thread_->join();
  thread_.reset();
}

void MediaModel::run_real_time() {
  // wait_mutex_ serves only the condition variable; the board's mutex is taken separately below.
  std::unique_lock<std::mutex> wait(wait_mutex_);
  auto next = Clock::now() + kTick;
  while (!stopping_) {
    wake_.wait_until(wait, next, [this] { return stopping_.load(); });
    if (stopping_) return;
    auto now = Clock::now();
    if (now < next) continue;
    // Between bursts the daemon's thread gets its turn at the board first.
    if (behind_) std::this_thread::yield();
    bool locked = false;
    // Short timed attempts let the thread notice stopping_ while another thread holds the board
    // lock and is waiting in stop_thread.
    while (!stopping_ && !(locked = board_.mutex().try_lock_for(std::chrono::milliseconds(2)))) {
    }
    if (!locked) return;
    std::lock_guard board(board_.mutex(), std::adopt_lock);
    now = Clock::now();
    // While the clock is held, clock_advanced drives ticks instead, so the thread only pushes its
    // schedule forward.
    if (real_time_held()) {
      next = now + kTick;
      continue;
    }
    // Everything that is due is sent, in bursts, so that packet times and
    // RTP timestamps stay on the wall clock as a real engine keeps them.
    int64_t due = (now - next) / kTick + 1;
    // Beyond kMaxLagTicks the oldest ticks are dropped and counted: due 600 skips 100, moves next
    // on by 100 ticks and leaves 500 to send.
    if (due > kMaxLagTicks) {
      skipped_ticks_ += uint64_t(due - kMaxLagTicks);
      next += (due - kMaxLagTicks) * kTick;
      due = kMaxLagTicks;
    }
    if (due > 1 && !behind_) {
      behind_ = true;
      ++catch_ups_;
    }
    const int64_t burst = std::min(due, kBurstTicks);
    late_ticks_ += uint64_t(std::min(burst, due - 1));  // all but the one due now
    // The board lock is released when this iteration ends, so a long catch-up goes in bursts of
    // kBurstTicks with the daemon's requests served between them.
    for (int64_t n = 0; n < burst; ++n, next += kTick) tick();
    // behind_ stays set until a burst covers everything due, so one catch-up counts once however
    // many bursts it takes.
    if (burst == due) behind_ = false;
  }
}

std::string MediaModel::send_verb(const Args& args) {
  size_t pos = 0;
  int channel = 0;
  std::string why;
  if (!parse_channel(args, pos, channel, why)) return error(why);
  const std::string usage = "usage: line send e1 T S|bri L TS tone HZ [DBM0]|constant 0xHH|silence";
  if (pos >= args.size()) return error(usage);
  FarEnd f;
  const std::string_view what = args[pos];
  const size_t rest = args.size() - pos - 1;
  std::string said;
  if (what == "silence" && rest == 0) {
    said = "silence";
  } else if (what == "constant" && rest == 1) {
    const std::string_view word = args[pos + 1];
    unsigned v = 0;
    // Exactly "0x" plus two hex digits, either case: "0x7f" gives 127, while "0xF" or "0x7g" is
    // rejected.
    if (word.size() != 4 || word.substr(0, 2) != "0x" ||
        std::from_chars(word.data() + 2, word.data() + 4, v, 16).ptr != word.data() + 4)
      return error("bad byte \"" + std::string(word) + "\" (0x00..0xFF)");
    f.kind = FarEnd::Kind::constant;
    f.byte = uint8_t(v);
    said = "constant:" + std::string(word);
  } else if (what == "tone" && (rest == 1 || rest == 2)) {
    long long hz = 0;
    if (!parse_number(args[pos + 1], 3999, hz) || hz < 1) return error("bad HZ \"" + std::string(args[pos + 1]) + "\" (1..3999)");
    // The level defaults to -10 dBm0 unless a third word is given.
    f.dbm0 = -10;
    if (rest == 2 && !parse_level(args[pos + 2], f.dbm0))
      return error("bad DBM0 \"" + std::string(args[pos + 2]) + "\" (-60..3)");
    f.kind = FarEnd::Kind::tone;
    f.hz = double(hz);
    said = "tone:" + std::to_string(hz) + "Hz@" + std::to_string(int(f.dbm0)) + "dBm0";
  } else {
    return error(usage);
  }
  set_far_end(channel, std::move(f));
  return ok("channel=" + std::to_string(channel) + " sends=" + said);
}

std::string MediaModel::receive_verb(const Args& args) {
  size_t pos = 0;
  int channel = 0;
  std::string why;
  if (!parse_channel(args, pos, channel, why)) return error(why);
  long long n = 16;
  // At most one word may follow the channel; N defaults to 16 and may be 0, which gives an empty
  // last=.
  if (pos + 1 < args.size() || (pos < args.size() && !parse_number(args[pos], kHeardBytes, n)))
    return error("usage: line receive e1 T S|bri L TS [N] (N 0..800)");
  // The tone is estimated over the whole ring, whatever N is.
  const std::vector<uint8_t> all = heard(channel, kHeardBytes);
  std::vector<int16_t> samples(all.size());
  for (size_t i = 0; i < all.size(); ++i) samples[i] = g711::linear_from_alaw(all[i]);
  std::string tone = " tone=none";
  if (auto t = estimate_tone(samples)) {
    char text[64];
    std::snprintf(text, sizeof text, " tone=%.0f level=%.1f", t->hz, t->dbm0);
    tone = text;
  }
  // heard= is media time in milliseconds since the model began, across all channels.
  return ok("channel=" + std::to_string(channel) + " heard=" + std::to_string(ticks_ * kTickMs) +
            " last=" + hex(heard(channel, size_t(n))) + tone);
}

std::string MediaModel::command(const Args& args) {
  // No words at all means status.
  if (args.empty() || (args.size() == 1 && args[0] == "status")) {
    std::string text = std::string("running=") + (running_ ? "on" : "off") + " ticks=" + std::to_string(ticks_) +
                       " streams=" + std::to_string(streams_.size()) + " catch-ups=" + std::to_string(catch_ups_) +
                       " late=" + std::to_string(late_ticks_) + " skipped=" + std::to_string(skipped_ticks_);
    return ok(text);
  }
  bool on = false;
  if (args.size() == 1 && on_off(args[0], on)) {
    set_running(on);
    return ok(std::string("running=") + (on ? "on" : "off"));
  }
  if (args.size() == 1 && args[0] == "streams") {
    std::string text = "count=" + std::to_string(streams_.size());
    for (auto& [channel, stream] : streams_) text += "; " + stream->describe();
    return ok(text);
  }
  if (args.size() == 2 && args[0] == "tick") {
    long long n = 0;
    if (!parse_number(args[1], 100000, n)) return error("bad N (0..100000)");
    // Runs synchronously under the caller's lock, whether or not media is running.
    for (long long i = 0; i < n; ++i) tick();
    return ok("ticks=" + std::to_string(ticks_));
  }
  return error("usage: media [status]|on|off|streams|tick N");
}

std::vector<std::string> MediaModel::help() const {
  return {"status (running=on|off ticks=N streams=K catch-ups=C late=L skipped=S: media of lines and RTP sessions, in "
          "ticks of 10 ms; C times the real-time thread fell behind, L ticks it sent late in bursts to catch up, S "
          "ticks skipped when it was over 5 s behind)",
          "on|off (media runs: a stream per RTP session, a real-time thread unless the clock is held; "
          "the daemon turns it on)",
          "streams (count=K then per stream CH: local=PORT bind=ok|ERROR sent=N received=N bad=N other-pt=N "
          "queued=BYTES)",
          "tick N (N ticks of 10 ms now, whatever the clock)"};
}

std::unique_ptr<DeviceModel> make_media(SimBoard& board) {
  auto* hal = board.model_as<HalModel>("hal");
  auto* rtp = board.model_as<RtpModel>("rtp");
  auto* lines = board.model_as<LinesModel>("line");
  // hal, rtp and line models are required; mixer and mcc may be missing and are passed as null.
  if (!hal || !rtp || !lines) return nullptr;
  return std::make_unique<MediaModel>(board, *hal, *rtp, *lines, board.model_as<MixerModel>("mixer"),
                                      board.model_as<MccModel>("mcc"));
}

}  // namespace platform::sim
