/*
 * Owns its handler, deleting it on rebind and destruction, and registers itself in the
 * multiplexer's sorted list of deferred calls only while active.
 */
#include "core/loop/dpc.h"

#include "core/loop/multiplexer.h"

Dpc::~Dpc() {
  Deactivate();
  delete handler_;
}

void Dpc::Bind(DpcHandler* handler) {
  if (handler_ != handler) delete handler_;
  handler_ = handler;
}

void Dpc::Activate() {
  if (active_) return;
  multiplexer.attach(this);
  active_ = true;
}

void Dpc::Deactivate() {
  if (!active_) return;
  multiplexer.dettach(this);
  active_ = false;
}
