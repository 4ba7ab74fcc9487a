/*
 * Runs one SS7 MTP level 2 link with basic error correction over an HDLC channel. Frames from the
 * channel enter receive, which parses the header into rx_, checks the LI against the length and
 * dispatches a FISU, LSSU or MSU event to the procedure of the current state. Every state change
 * goes through next_state: it stops the single running timer, then runs the new state's entry
 * actions (sending status, starting a timer, resetting sequence state, reporting to the owner).
 * MSUs from level 3 wait in the TB and move to the RTB as process_tb sends them. In service,
 * received BSNs free RTB entries, and FIB/BIB inversions drive retransmission and negative
 * acknowledgement. A timer's expiry reaches the current state as a timeout event.
 */
#include "signalling/ss7/slc.h"

#include <iostream>
#include <vector>

#include "core/diagnostics/ext.h"

namespace SS7 {

namespace {

std::ostream& hex_dump(std::ostream& out, const uint8_t* d, size_t n) {
  // Each octet preceded by a blank.
  static const char digits[] = "0123456789ABCDEF";
  // Each octet is printed as two hex digits, high nibble first.
  for (size_t i = 0; i < n; ++i) out << ' ' << digits[d[i] >> 4] << digits[d[i] & 15];
  return out;
}

std::ostream& hex_dump(std::ostream& out, const Packet& p) { return hex_dump(out, p.data(), p.length()); }

}  // namespace

const char* SLC::state_text(unsigned state) {
  switch (state) {
    case idle: return "idle";
    case not_aligned: return "not aligned";
    case aligned: return "aligned";
    case proving: return "proving";
    case aligned_ready: return "aligned ready";
    case worked: return "worked";
  }
  return "(unknown)";
}

SLC::SLC() = default;

SLC::~SLC() = default;

void SLC::PutShortInfo(std::ostream& out) const {
  out << "SS7/L2 " << "[" << "dpc=" << dpc << ", slc=" << slc << ", trunk=" << trunk << "]";
}

void SLC::PutHeader(std::ostream& out) const {
  out << "SS7/L2 " << "[" << "dpc=" << dpc << ", slc=" << slc << ", trunk=" << trunk << "] " << "("
      << state_text(state_) << ")" << ": ";
}

void SLC::log_received_fields(std::ostream& out) const {
  out << " BSN=" << rx_.bsn.value() << " BIB=" << rx_.bib << " FSN=" << rx_.fsn.value() << " FIB=" << rx_.fib;
}

// ---------------------------------------------------------------------------
// Requests from the owner and from level 3

void SLC::local_activate() {
  // Only an idle link starts alignment. In any other state the request is ignored, except that a
  // link in service reports on_activate to the owner again.
  if (state_ == idle) {
    if (log.mtp_activate) std::clog << ext::header(this) << "local_activate: executing..." << std::endl;
    next_state(not_aligned);
    return;
  }
  if (log.mtp_activate) std::clog << ext::header(this) << "local_activate: ignored." << std::endl;
  if (state_ == worked) on_activate();
}

void SLC::local_deactivate() {
  if (log.mtp_activate) std::clog << ext::header(this) << "local_deactivate()" << std::endl;
  // An owner's deactivate clears stopped_by_trunk_, so a trunk that comes back later does not
  // realign the link.
  stopped_by_trunk_ = false;
  next_state(idle);
}

void SLC::OnTrunkHardStatus(bool ok) {
  if (!ok) {
    // A trunk failure while idle leaves stopped_by_trunk_ unchanged, whether it was set or not.
    if (state_ == idle) return;
    std::clog << ext::header(this) << " transport OFF by low level terminated" << std::endl;
    next_state(idle);
    stopped_by_trunk_ = true;
    return;
  }
  // The link was up to the owner's wish when the trunk failed: it aligns
  // again once the trunk is back, as the owner would not know to ask.
  if (state_ != idle || !stopped_by_trunk_) return;
  stopped_by_trunk_ = false;
  std::clog << ext::header(this) << " transport ON by low level, aligning" << std::endl;
  next_state(not_aligned);
}

void SLC::message(Packet& msu) {
  // MSUs are accepted only in service; in any other state they are logged and dropped.
  if (state_ != worked) {
    std::cerr << ext::header(this) << "link not in service, msu dropped:";
    hex_dump(std::cerr, msu) << std::endl;
    return;
  }
  // Shorter units would leave with an LI of 0 to 2 and read as a FISU or an
  // LSSU at the far end.
  if (msu.length() < SignalUnit::min_msu_size) {
    std::cerr << ext::header(this) << "msu of " << msu.length() << " octet(s) refused: shorter than SIO and SIF"
              << std::endl;
    return;
  }
  if (log.mtp_transmit) hex_dump(std::clog << ext::header(this) << " mtp tx", msu) << std::endl;
  // The MSU is queued, then sent at once as far as the RTB has room.
  put_to_tb(msu);
  process_tb();
}

const SLC::Statistics& SLC::statistics() {
  // rtb_size is filled in at call time; the other counters grow as units pass.
  stats_.rtb_size = uint32_t(rtb_count_);
  return stats_;
}

void SLC::on_hdlc_ready() {
  std::clog << ext::header(this) << "hdlc ready" << std::endl;
  // A ready channel is the cue to retry the TB units that an earlier refused send left waiting.
  process_tb();
}

void SLC::on_hdlc_error(Cause::Type cause) {
  std::clog << ext::header(this) << "hdlc error [cause=" << int(cause) << "]" << std::endl;
}

// ---------------------------------------------------------------------------
// Received units

void SLC::receive(Packet& unit) {
  const size_t length = unit.length();
  if (log.raw_receive) {
    hex_dump(std::clog << ext::header(this) << " rx raw", unit) << std::endl;
    std::clog << ext::header(this) << " rx " << SignalUnit::text(unit.data(), length) << std::endl;
  }
  // Octets are counted before the length checks, so a unit shorter than the header adds octets but
  // not units_received.
  stats_.octets_received += uint32_t(length);
  if (length < SignalUnit::header_size) {
    hex_dump(std::cerr << ext::header(this) << "ignore packet, length too small ", unit) << std::endl;
    return;
  }
  const uint8_t* d = unit.data();
  rx_.bsn = Seq(d[0] & 0x7F);
  rx_.bib = d[0] & 0x80;
  rx_.fsn = Seq(d[1] & 0x7F);
  rx_.fib = d[1] & 0x80;
  rx_.li = d[2];
  size_t rest = length - SignalUnit::header_size;
  // The LI saturates, so 63 or more octets after the header count as 63. For example, 100 octets
  // give counted = 63.
  const size_t counted = rest > SignalUnit::li_max ? SignalUnit::li_max : rest;
  if (rx_.li != counted) {
    std::cerr << ext::header(this) << "invalid packet length," << " expected = " << rx_.li
              << ", received = " << counted << std::endl;
    // When counted is 63 the unit cannot be cut and is kept whole. An LI larger than counted also
    // keeps the unit as received.
    if (counted == SignalUnit::li_max) {
      std::cerr << ext::header(this) << "can't truncate signalling unit." << std::endl;
    } else if (rx_.li < counted) {
      hex_dump(std::cerr << ext::header(this) << "truncate " << counted - rx_.li << " octet(s) : ", unit)
          << std::endl;
      // Only a smaller LI truncates: LI 5 with 8 octets after the header drops 3, leaving rest =
      // 5.
      rest = rx_.li;
    }
  }
  rx_.li = unsigned(rest);
  ++stats_.units_received;

  const StateId before = state_;
  // The kind follows the octets kept: 0 means FISU, 1 or 2 means LSSU (its status is d[3]), and 3
  // or more means MSU.
  if (rest == 0) {
    dispatch({Ev::fisu});
    // After a FISU or MSU, any following LSSU counts as a change of the far end's status.
    peer_status_ = fisu_seen;
  } else if (rest <= 2) {
    const uint8_t status = d[3];
    dispatch({Ev::lssu, status});
    // Units go out once: a far end that changed its status without moving
    // this side may have missed the status sent on entering this state.
    if (state_ == before && int(status) != peer_status_) resend_status();
    peer_status_ = status;
  } else {
    // The MSU handed on is the SIO and SIF, without the three header octets.
    Packet msu = unit.sub(SignalUnit::header_size, rest);
    dispatch({Ev::msu, 0, &msu});
    peer_status_ = fisu_seen;
  }
}

// ---------------------------------------------------------------------------
// The state machine: one procedure per state.

void SLC::dispatch(const Event& e) {
  switch (state_) {
    case idle: return in_idle(e);
    case not_aligned: return in_not_aligned(e);
    case aligned: return in_aligned(e);
    // Proving and aligned ready share one procedure; the procedure tells their timeouts apart by
    // state_.
    case proving:
    case aligned_ready: return in_proving(e);
    case worked: return in_service(e);
  }
}

void SLC::in_idle(const Event& e) {
  if (e.kind != Ev::lssu) return;
  // In idle, the far end's SIO moves the link to aligned, and SIN or SIE moves it straight to
  // proving. FISUs and MSUs are ignored.
  if (e.status == Indication::sio) next_state(aligned);
  else if (e.status == Indication::sin || e.status == Indication::sie) next_state(proving);
}

void SLC::in_not_aligned(const Event& e) {
  switch (e.kind) {
    case Ev::lssu:
      if (e.status == Indication::sio) next_state(aligned);
      else if (e.status == Indication::sin || e.status == Indication::sie) next_state(proving);
      break;
    case Ev::timeout:
      if (log.timers) std::clog << ext::header(this) << "T2 expired" << std::endl;
      // T2 bounds the wait for the far end in not aligned.
      next_state(idle);
      break;
    default: break;
  }
}

void SLC::in_aligned(const Event& e) {
  switch (e.kind) {
    case Ev::lssu:
      if (e.status == Indication::sin || e.status == Indication::sie) next_state(proving);
      break;
    case Ev::timeout:
      if (log.timers) std::clog << ext::header(this) << "T3 expired" << std::endl;
      next_state(idle);
      break;
    default: break;
  }
}

// Proving, and aligned ready after it: the far end in service (a FISU or an
// MSU) ends alignment here too.
void SLC::in_proving(const Event& e) {
  switch (e.kind) {
    case Ev::lssu:
      // Any status other than SIN or SIE (for example SIO or SIOS) ends alignment.
      if (e.status != Indication::sin && e.status != Indication::sie) next_state(idle);
      break;
    case Ev::fisu: next_state(worked); break;
    case Ev::msu:
      // The far end's first MSU counts as user data, not only as the sign
      // that it is in service.
      next_state(worked);
      // Entering worked resets the sequence state and calls on_activate, which reaches the owner.
      // The MSU is serviced only if the link is still in service after that.
      if (state_ == worked) service_msu(*e.msu);
      break;
    case Ev::timeout:
      // T4 ending in proving moves the link to aligned ready; T1 ending in aligned ready takes it
      // to idle.
      if (state_ == proving) {
        if (log.timers) std::clog << ext::header(this) << "T4 expired." << std::endl;
        next_state(aligned_ready);
      } else {
        if (log.timers) std::clog << ext::header(this) << "T1 expired" << std::endl;
        next_state(idle);
      }
      break;
  }
}

void SLC::in_service(const Event& e) {
  switch (e.kind) {
    case Ev::lssu:
      // Any LSSU received in service takes the link out of service.
      std::cerr << ext::header(this) << "receive lssu: " << Indication::text(e.status);
      log_received_fields(std::cerr);
      std::cerr << std::endl;
      next_state(idle);
      break;
    case Ev::fisu: service_fisu(); break;
    case Ev::msu: service_msu(*e.msu); break;
    case Ev::timeout:
      // T7 ran out while sent MSUs were still waiting for an acknowledgement.
      if (log.timers) std::clog << ext::header(this) << "T7 expired: " << rtb_count_ << " packets in RTB." << std::endl;
      next_state(idle);
      break;
  }
}

void SLC::next_state(StateId next) {
  if (log.state) {
    PutShortInfo(std::clog);
    std::clog << ": " << "change state from " << '"' << state_text(state_) << '"' << " to " << '"'
              << state_text(next) << '"' << std::endl;
  }
  // At most one timer runs, because every state change stops the current one before the entry
  // actions start another.
  stop_timer();
  state_ = next;
  enter(next);
}

void SLC::enter(StateId state) {
  switch (state) {
    case idle:
      reset();
      // -1 matches no status octet, so the first LSSU received after idle always counts as a
      // change in receive.
      peer_status_ = -1;
      lssu(Indication::sios);
      // Every entry into idle, including one caused by local_deactivate or a timeout, reports
      // on_deactivate to the owner.
      on_deactivate(make_error(this, "impossible phasing"));
      break;
    case not_aligned:
      reset();
      start_timer("T2", T2);
      lssu(Indication::sio);
      break;
    case aligned:
      start_timer("T3", T3);
      if (log.timers) std::clog << ext::header(this) << "set T3" << std::endl;
      lssu(emergency ? Indication::sie : Indication::sin);
      break;
    case proving:
      start_timer("T4", emergency ? T4e : T4n);
      if (log.timers) std::clog << ext::header(this) << "set T4" << std::endl;
      lssu(emergency ? Indication::sie : Indication::sin);
      break;
    case aligned_ready:
      start_timer("T1", T1);
      fisu();
      break;
    case worked:
      // message refuses MSUs outside service, so anything still in the TB here was left over from
      // an earlier period of service.
      if (!tb_.empty()) {
        std::cerr << ext::header(this) << "discard " << tb_.count() << " msu in TB" << std::endl;
        tb_.clear();
      }
      reset();
      fisu();  // the TB is empty: this is what sending from it would do
      on_activate();
      break;
  }
}

void SLC::reset() {
  for (Packet& p : rtb_) p.clear();
  fsnf_ = 0;
  // With 127 as both the last sent and the last accepted FSN, the first MSU sent takes fsnl_ + 1,
  // and the first one accepted must carry last_accepted_fsn_ + 1.
  fsnl_ = 127;
  rtb_count_ = 0;
  nack_pending_ = bad_bsn_once_ = bad_fib_once_ = false;
  last_accepted_fsn_ = 127;
  fsn_ = 127;
  fib_ = bib_ = true;
}

// ---------------------------------------------------------------------------
// Basic error correction

void SLC::service_fisu() {
  // The far end's FIB matches this side's BIB, so any earlier negative acknowledgement is settled.
  // A FISU whose FSN is not the last accepted one shows MSUs were missed, which calls for a nack.
  if (rx_.fib == bib_) {
    nack_pending_ = bad_fib_once_ = false;
    if (!process_bsnr()) return;
    if (!(rx_.fsn == last_accepted_fsn_)) nack();
  } else if (nack_pending_) {
    // A nack is still waiting for the far end's retransmission: only the BSN is used.
    process_bsnr();
  } else {
    // A FIB mismatch without a pending nack goes to bad_fib, which lets one pass.
    bad_fib();
  }
}

void SLC::service_msu(Packet& msu) {
  // A repeat of the last accepted MSU is discarded before its BSN is even looked at.
  if (rx_.fsn == last_accepted_fsn_) {
    if (log.msu_processing)
      std::clog << ext::header(this) << "discard msu due to 5.2.2/i Q.702" << " fsnr=" << rx_.fsn.value()
                << " fsnx=" << last_accepted_fsn_.value() << std::endl;
    return;
  }
  if (rx_.fib == bib_) {
    nack_pending_ = bad_fib_once_ = false;
    if (!process_bsnr()) return;
    // Only the MSU right after the last accepted one is taken. A gap sends a nack, and the MSUs
    // that follow only have their BSN used until the FIB matches again.
    if (!(rx_.fsn == last_accepted_fsn_ + 1)) {
      if (log.msu_processing)
        std::clog << ext::header(this) << "discard msu due to 5.2.2/ii Q.702" << " fsnr=" << rx_.fsn.value()
                  << " fsnx=" << last_accepted_fsn_.value() << std::endl;
      nack();
      return;
    }
    ack();
    if (log.mtp_receive) hex_dump(std::clog << ext::header(this) << " mtp rx", msu) << std::endl;
    on_message(msu);
  } else if (nack_pending_) {
    process_bsnr();
  } else {
    bad_fib();
  }
}

bool SLC::within_sent(Seq bsn) const {
  // Example: fsnf_ 5 and fsnl_ 7 give last_acknowledged 4. BSN 4 to 7 pass (differences 0 to 3, at
  // most 3), while BSN 8 fails.
  const Seq last_acknowledged = fsnf_ - 1;
  return (bsn - last_acknowledged).value() <= (fsnl_ - last_acknowledged).value();
}

// False when the unit must not be used further: its BSN acknowledges an MSU
// never sent (discarded, Q.703 5.3.1), or a second such unit failed the link.
bool SLC::process_bsnr() {
  if (!within_sent(rx_.bsn)) {
    if (!bad_bsn_once_) {
      bad_bsn_once_ = true;
      if (log.msu_processing) {
        std::cerr << ext::header(this) << "discard su with bad acknowledgement (5.3.1 Q.703):";
        log_received_fields(std::cerr);
        std::cerr << std::endl;
      }
      return false;
    }
    if (log.msu_processing) {
      std::cerr << ext::header(this) << "bad su acknowledgement received: ";
      log_received_fields(std::cerr);
      std::cerr << std::endl;
    }
    next_state(idle);
    return false;
  }
  bad_bsn_once_ = false;
  // T7 restarts whenever the BSN acknowledges at least one MSU not acknowledged before, and stops
  // below if the RTB empties.
  if (!(rx_.bsn + 1 == fsnf_)) start_timer("T7", T7);
  // Acknowledged MSUs are freed: with fsnf_ 5 and BSN 6, entries 5 and 6 are cleared and fsnf_
  // becomes 7.
  while (rtb_count_ > 0 && !(fsnf_ == rx_.bsn + 1)) {
    rtb_[fsnf_.value()].clear();
    ++fsnf_;
    --rtb_count_;
  }
  if (rtb_count_ == 0) stop_timer();
  // A BIB that differs from this side's FIB is the far end asking for retransmission.
  if (rx_.bib != fib_) retransmit();
  // Room in the RTB again: MSUs held back for it go now, not at the next
  // request from level 3.
  else if (!tb_.empty()) process_tb();
  return true;
}

void SLC::bad_fib() {
  // A single bad FIB is ignored. A second one before a matching FIB takes the link down, because
  // the matching cases clear bad_fib_once_.
  if (!bad_fib_once_) {
    bad_fib_once_ = true;
    return;
  }
  if (log.msu_processing) {
    std::cerr << ext::header(this) << "bad start of a retransmission: ";
    log_received_fields(std::cerr);
    std::cerr << std::endl;
  }
  next_state(idle);
}

void SLC::retransmit() {
  if (log.msu_processing) std::cerr << ext::header(this) << "retransmit" << " rtb=" << rtb_count_ << std::endl;
  ++stats_.retransmissions;
  // Sending restarts from fsnf_, and the FIB is inverted to match the far end's BIB.
  fsn_ = fsnf_ - 1;
  fib_ = rx_.bib;
  // Newest first to the front of the TB, so they leave in their order.
  for (Seq i = fsnl_; rtb_count_ > 0; i = i - 1) {
    tb_.append(rtb_[i.value()]);
    rtb_[i.value()].clear();
    --rtb_count_;
  }
  // fsnl_ goes back to fsnf_ - 1, so process_tb numbers the units again from fsnf_: RTB 5..7 leave
  // again as 5, 6, 7.
  fsnl_ = fsn_;
  process_tb();
}

void SLC::nack() {
  // Inverting the BIB asks the far end to retransmit from last_accepted_fsn_ + 1. nack_pending_
  // stays set until a unit arrives whose FIB matches.
  bib_ = !bib_;
  nack_pending_ = true;
  fisu();
  ++stats_.nacks;
  if (log.msu_processing) std::cerr << ext::header(this) << "nack!" << std::endl;
}

void SLC::ack() {
  last_accepted_fsn_ = rx_.fsn;
  if (log.msu_processing) std::cerr << ext::header(this) << "ack!" << std::endl;
  fisu();
}

void SLC::put_to_tb(Packet& msu) {
  // The TB holds fewer than tb_limit units; any overflow is counted and the MSU dropped.
  if (tb_.count() < tb_limit && tb_.put(msu)) return;
  ++stats_.tb_overflows;
  hex_dump(std::cerr << ext::header(this) << "no space in TB buffer," << " TB=" << tb_.count()
                     << " RTB=" << rtb_count_ << " ignoring msu: ",
           msu)
      << std::endl;
}

void SLC::process_tb() {
  if (state_ != worked) return;
  if (tb_.empty()) {
    fisu();
    return;
  }
  Packet msu;
  // Sending continues while the RTB holds at most rtb_send_limit units. preview leaves each unit
  // in the TB until the channel has taken it.
  while (rtb_count_ <= rtb_send_limit && tb_.preview(&msu)) {
    fsn_ = fsnl_ + 1;
    if (!send(msu)) {
      // Not sent: FISUs must go on naming the last MSU that did leave.
      fsn_ = fsnl_;
      return;
    }
    tb_.get(nullptr);
    fsnl_ = fsn_;
    rtb_[fsnl_.value()] = msu;
    // T7 starts when the RTB goes from empty to holding one unit.
    if (rtb_count_++ == 0) start_timer("T7", T7);
  }
}

// ---------------------------------------------------------------------------
// Units out

bool SLC::send(const Packet& payload) {
  if (!channel_) {
    std::clog << ext::header(this) << "no HDLC interface attached!!!" << std::endl;
    return false;
  }
  Packet unit;
  // The payload is put first and the header pushed in front of it, last field first, so the unit
  // reads BIB/BSN, FIB/FSN, LI.
  unit.reserve_head(SignalUnit::header_size);
  if (payload.length()) unit.put(payload.data(), payload.length());
  unit.push8(SignalUnit::length_indicator(payload.length()));
  unit.push8(uint8_t((fib_ ? 0x80 : 0) | fsn_.value()));
  // The BSN is always the last accepted FSN, which acknowledges everything up to it.
  unit.push8(uint8_t((bib_ ? 0x80 : 0) | last_accepted_fsn_.value()));
  const size_t length = unit.length();
  // The channel may keep the unit: log from a copy of the bytes taken now.
  const uint8_t head[3] = {unit.data()[0], unit.data()[1], unit.data()[2]};
  const bool taken = channel_->hdlc_transmit(unit);
  if (log.raw_transmit) {
    if (taken) {
      hex_dump(std::clog << ext::header(this) << " tx raw", head, 3);
      hex_dump(std::clog, payload) << std::endl;
      std::vector<uint8_t> bytes(head, head + 3);
      bytes.insert(bytes.end(), payload.data(), payload.data() + payload.length());
      std::clog << ext::header(this) << " tx " << SignalUnit::text(bytes.data(), bytes.size()) << std::endl;
    } else {
      std::clog << ext::header(this) << " tx full!" << std::endl;
    }
  }
  if (!taken) return false;
  ++stats_.units_sent;
  // octets_sent includes the three header octets.
  stats_.octets_sent += uint32_t(length);
  return true;
}

// A FISU is an empty payload: LI 0, carrying the current FSN and FIB again.
void SLC::fisu() { send(Packet()); }

void SLC::lssu(Indication::type status) {
  if (!channel_) {
    std::clog << ext::header(this) << "no HDLC interface attached!!!" << std::endl;
    return;
  }
  // An LSSU carries BSN and FSN 127 with both indicator bits set, LI 1 and one status octet. It
  // bypasses send, so it is not counted in the statistics.
  const uint8_t bytes[4] = {0xFF, 0xFF, 0x01, status};
  Packet unit;
  unit.reserve_head(0);
  unit.put(bytes, sizeof bytes);
  const bool taken = channel_->hdlc_transmit(unit);
  if (!log.raw_transmit) return;
  if (!taken) {
    std::clog << ext::header(this) << " tx full!" << std::endl;
    return;
  }
  hex_dump(std::clog << ext::header(this) << " tx raw", bytes, sizeof bytes) << std::endl;
  std::clog << ext::header(this) << " tx " << SignalUnit::text(bytes, sizeof bytes) << std::endl;
}

void SLC::resend_status() {
  switch (state_) {
    case idle: lssu(Indication::sios); break;
    case not_aligned: lssu(Indication::sio); break;
    case aligned:
    case proving: lssu(emergency ? Indication::sie : Indication::sin); break;
    // Aligned ready repeats its FISU; a link in service sends nothing extra.
    case aligned_ready: fisu(); break;
    case worked: break;
  }
}

// ---------------------------------------------------------------------------
// Timers

void SLC::start_timer(const char* name, unsigned ms) {
  timer_name_ = name;
  timer_.set(ms, &SLC::on_timer, this);
}

void SLC::stop_timer() {
  timer_name_ = nullptr;
  timer_.reset();
}

void SLC::on_timer() {
  // The name is cleared before dispatching, so a timer started by the timeout's state change keeps
  // the name it sets.
  timer_name_ = nullptr;
  dispatch({Ev::timeout});
}

}  // namespace SS7
