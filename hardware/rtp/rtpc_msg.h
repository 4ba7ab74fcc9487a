#pragma once
// RTCP packets of an RTP slot: one SDES when the session starts, one BYE when
// it ends. Each goes out as a compound packet led by an empty receiver report
// (strict peers drop compound packets that do not begin with a report); the
// SDES or BYE inside keeps the layout the slot's peers expect.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace RTPC {

class Msg {
 public:
  static constexpr size_t kBufferSize = 1024;
  virtual ~Msg() = default;
  // Writes the compound packet into buf; the bytes written, 0 when nothing fits.
  size_t Encode(uint8_t* buf, size_t room) const;

 protected:
  explicit Msg(uint32_t ssrc) : ssrc_(ssrc) {}
  // Writes this kind's packet (header included) into buf; its size, 0 if it does not fit.
  virtual size_t EncodeKind(uint8_t* buf, size_t room) const = 0;
  uint32_t ssrc_;
};

class SDES final : public Msg {
 public:
  enum Item : uint8_t { cname = 1, email = 3, phone = 4 };
  explicit SDES(uint32_t ssrc) : Msg(ssrc) {}
  void Add(Item type, std::string text) { items_.emplace_back(type, std::move(text)); }

 private:
  size_t EncodeKind(uint8_t* buf, size_t room) const override;
  std::vector<std::pair<Item, std::string>> items_;
};

class BYE final : public Msg {
 public:
  BYE(uint32_t ssrc, std::string reason) : Msg(ssrc), reason_(std::move(reason)) {}

 private:
  size_t EncodeKind(uint8_t* buf, size_t room) const override;
  std::string reason_;
};

// The identity this gateway gives in its SDES items; `cname` names the
// session (CanonicalName), the others the product's support.
SDES ProductSDES(uint32_t ssrc, std::string cname);

}  // namespace RTPC
