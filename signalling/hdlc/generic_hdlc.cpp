/*
 * Provides the shared listener that drops every frame, error and ready event for unlistened
 * channels.
 */
#include "signalling/hdlc/generic_hdlc.h"

namespace {

class Nobody final : public GenericHDLC::Notify {
 public:
  void on_hdlc_receive(Packet&) override {}
  void on_hdlc_error(Cause::Type) override {}
  void on_hdlc_ready() override {}
};

}  // namespace

GenericHDLC::Notify& GenericHDLC::Notify::nobody() {
  static Nobody listener;
  return listener;
}
